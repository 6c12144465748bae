#include "answers/answer_given.h"

#include <exception>

#include "answers/answer_files.h"
#include "answers/gif_codec.h"
#include "util/base64.h"

namespace exam {

namespace {

const Text kDrawingStart = "<!--DrawPadImage";
const Text kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Text Trimmed(const Text& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool LooksLikeGif(const Text& bytes) {
  return bytes.rfind("GIF87a", 0) == 0 || bytes.rfind("GIF89a", 0) == 0;
}

// The decoded bytes of a base64 text, or nothing when it holds any other byte.
bool DecodedBase64(const Text& text, Text& bytes) {
  if (text.size() < 10 || text.find_first_not_of(kBase64) != Text::npos) return false;
  try {
    bytes = Base64Decode(text);
  } catch (const Base64Error&) {
    return false;
  }
  return LooksLikeGif(bytes);
}

// The value of attribute name= in a lower-cased tag ("" when absent), quotes removed.
Text Attribute(const Text& tag, const Text& name, bool& present) {
  present = false;
  for (size_t at = tag.find(name); at != Text::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || !IsBlank(tag[at - 1])) continue;
    present = true;
    size_t v = at + name.size();
    if (v >= tag.size() || tag[v] != '=') return Text();
    ++v;
    if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
      const size_t close = tag.find(tag[v], v + 1);
      return tag.substr(v + 1, close == Text::npos ? Text::npos : close - v - 1);
    }
    size_t end = v;
    while (end < tag.size() && !IsBlank(tag[end]) && tag[end] != '>') ++end;
    return tag.substr(v, end - v);
  }
  return Text();
}

enum class Fields { None, Empty, Filled };

// The form fields of markup, as the export reads them: ticked options, typed text fields,
// textareas with text, selected options. Hidden and file inputs are no answer fields.
Fields ReadFields(const Text& markup) {
  const Text low = AsciiLower(markup);
  Fields found = Fields::None;
  auto seen = [&](bool filled) {
    if (filled)
      found = Fields::Filled;
    else if (found == Fields::None)
      found = Fields::Empty;
  };
  for (size_t i = low.find('<'); i != Text::npos; i = low.find('<', i + 1)) {
    const size_t end = low.find('>', i);
    const Text tag = low.substr(i, end == Text::npos ? Text::npos : end - i);
    bool present = false;
    if (tag.rfind("<input", 0) == 0 && tag.size() > 6 && IsBlank(tag[6])) {
      Text type = Attribute(tag, "type", present);
      if (!present) type = "text";
      if (type == "radio" || type == "checkbox") {
        bool ticked = false;
        Attribute(tag, "checked", ticked);
        seen(ticked);
      } else if (type == "text" || type == "search" || type == "number" || type.empty()) {
        seen(!Trimmed(Attribute(markup.substr(i, tag.size()), "value", present)).empty());
      }
    } else if (tag.rfind("<textarea", 0) == 0 && end != Text::npos) {
      const size_t close = low.find("</textarea", end);
      seen(!Trimmed(markup.substr(end + 1, close == Text::npos ? Text::npos : close - end - 1))
                .empty());
    } else if (tag.rfind("<option", 0) == 0) {
      Attribute(tag, "selected", present);
      seen(present);
    } else if (tag.rfind("<select", 0) == 0) {
      seen(false);
    }
    if (end == Text::npos) break;
  }
  return found;
}

// A GIF that cannot be read may still be a drawing (another writer's): it is kept for the
// marker to look at rather than taken for an empty pad.
bool HasInk(const Text& gif) {
  try {
    const MonoBitmap b = DecodeGif(gif);
    for (const uint8_t bit : b.bits)
      if (bit) return true;
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

bool PadDrawingOf(const Text& answer, Text& markup, Text& gif) {
  const size_t start = answer.rfind(kDrawingStart);
  if (start == Text::npos) {
    if (!DecodedBase64(Trimmed(answer), gif)) return false;
    markup.clear();
    return true;
  }
  const size_t body = start + kDrawingStart.size();
  const size_t end = answer.find("-->", body);
  if (end == Text::npos || !DecodedBase64(Trimmed(answer.substr(body, end - body)), gif))
    return false;
  markup = answer.substr(0, start);
  return true;
}

bool DrawingHasInk(const Text& gif) { return LooksLikeGif(gif) && HasInk(gif); }

Text VisibleText(const Text& markup) {
  Text out;
  size_t i = 0;
  while (i < markup.size()) {
    if (markup.compare(i, 4, "<!--") == 0) {
      const size_t end = markup.find("-->", i + 4);
      i = end == Text::npos ? markup.size() : end + 3;
    } else if (markup[i] == '<') {
      const size_t end = markup.find('>', i);
      i = end == Text::npos ? markup.size() : end + 1;
    } else if (markup[i] == '&') {
      static const struct {
        const char* entity;
        char c;
      } kEntities[] = {
          {"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool read = false;
      for (const auto& e : kEntities) {
        const Text name = e.entity;
        if (AsciiLower(markup.substr(i, name.size())) == name) {
          if (e.c != ' ') out += e.c;
          i += name.size();
          read = true;
          break;
        }
      }
      if (!read) out += markup[i++];
    } else if (static_cast<unsigned char>(markup[i]) >= 0x81 && i + 1 < markup.size()) {
      // A double-byte character; the full-width blank counts as a blank.
      if (markup.compare(i, 2, "\xA1\xA1") != 0) out += markup.substr(i, 2);
      i += 2;
    } else {
      if (!IsBlank(markup[i])) out += markup[i];
      ++i;
    }
  }
  return out;
}

bool AnswerGiven(const Text& answer, const Text& answerPart) {
  Text markup = answer;
  Text gif;
  if (PadDrawingOf(answer, markup, gif) && DrawingHasInk(gif)) return true;
  const Text trimmed = Trimmed(markup);
  if (trimmed.empty()) return false;
  Text chosen, page;
  if (SplitUploadPage(trimmed, chosen, page)) {
    if (!Trimmed(chosen).empty()) return true;
    markup = page;
  }
  if (trimmed.find('<') == Text::npos) {
    // A text paper's answer: "c2=" and the ticked options, or the page's visible text.
    if (trimmed.rfind("c2=", 0) == 0) return !Trimmed(trimmed.substr(3)).empty();
    return VisibleText(trimmed) != VisibleText(answerPart);
  }
  switch (ReadFields(markup)) {
    case Fields::Filled:
      return true;
    case Fields::Empty:
      return false;
    case Fields::None:
      break;
  }
  const Text text = VisibleText(markup);
  return !text.empty() && text != VisibleText(answerPart);
}

}  // namespace exam
