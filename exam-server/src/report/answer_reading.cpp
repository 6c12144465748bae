#include "report/answer_reading.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "answers/answer_given.h"
#include "gbk.h"
#include "report/export_text.h"
#include "report/markup_text.h"
#include "util/base64.h"
#include "util/text.h"

namespace examserver {

using exam::AsciiLower;

namespace {

std::string U(const std::string& gbk) { return Utf8FromGbkLossy(gbk); }

// The single-view pad's answer: its base64 GIF alone. A text cut short in a lone character
// still shows the drawing as far as it goes.
std::optional<std::string> DrawingOf(const std::string& text) {
  std::string t = Trim(text, kBlanks);
  if (t.size() < 10) return std::nullopt;
  const std::string_view alphabet = exam::kBase64Alphabet;
  for (char c : t)
    if (alphabet.find(c) == std::string::npos && c != '=' && c != '\r' && c != '\n')
      return std::nullopt;
  std::string gif = exam::Base64Decode(t, exam::Base64Tail::Drop);
  if (gif.rfind("GIF87a", 0) != 0 && gif.rfind("GIF89a", 0) != 0) return std::nullopt;
  return gif;
}

// A text paper's ticked inputs: group name and value run together, one blank after each.
std::vector<std::string> TextPaperOptions(const std::string& rest) {
  std::vector<std::string> options;
  size_t p = 0;
  while (p < rest.size()) {
    size_t e = rest.find(' ', p);
    std::string tok = rest.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (tok.rfind("C2", 0) == 0 && tok.size() > 2) tok = tok.substr(2);
    if (!tok.empty()) options.push_back(tok);
    p = e == std::string::npos ? rest.size() : e + 1;
  }
  return options;
}

// The fields of an answer's markup, read as the candidate left them.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : m_text(text), m_low(AsciiLower(text)) {}
  // False when the markup has no field at all.
  bool read(std::vector<std::string>& options, std::vector<std::string>& typed);
  const std::vector<std::string>& fields() const { return m_fields; }

 private:
  void input(const std::string& tag, std::vector<std::string>& options,
             std::vector<std::string>& typed);
  // The element's content after its start tag (ending at end) up to closeTag.
  std::string content(size_t end, const char* closeTag) const;
  void selected(const std::string& inner, std::vector<std::string>& typed) const;

  const std::string& m_text;
  const std::string m_low;
  bool m_anyField = false;
  std::vector<std::string> m_fields;  // every text field's value, empty ones too
};

bool FieldReader::read(std::vector<std::string>& options, std::vector<std::string>& typed) {
  size_t i = 0;
  while ((i = m_low.find('<', i)) != std::string::npos) {
    size_t end = TagClose(m_low, i);
    if (end == std::string::npos) break;
    std::string lowTag = m_low.substr(i + 1, end - i - 1);
    if (lowTag.rfind("input", 0) == 0 &&
        (lowTag.size() == 5 || std::isspace(static_cast<unsigned char>(lowTag[5])))) {
      input(m_text.substr(i + 1, end - i - 1), options, typed);
    } else if (lowTag.rfind("textarea", 0) == 0) {
      m_anyField = true;
      std::string text = Trim(DecodeEntities(content(end, "</textarea")), kBlanks);
      if (!text.empty()) typed.push_back(text);
      m_fields.push_back(text);
    } else if (lowTag.rfind("select", 0) == 0) {
      m_anyField = true;
      size_t before = typed.size();
      selected(content(end, "</select"), typed);
      m_fields.push_back(typed.size() > before ? typed.back() : "");
    }
    i = end + 1;
  }
  return m_anyField;
}

void FieldReader::input(const std::string& tag, std::vector<std::string>& options,
                        std::vector<std::string>& typed) {
  auto a = Attributes(tag);
  std::string type = AsciiLower(a.count("type") ? a["type"] : "text");
  if (type == "radio" || type == "checkbox") {
    m_anyField = true;
    if (a.count("checked")) options.push_back(Trim(a["value"], kBlanks));
  } else if (type == "text" || type == "search" || type == "number" || type == "") {
    m_anyField = true;
    if (!Trim(a["value"], kBlanks).empty()) typed.push_back(Trim(a["value"], kBlanks));
    m_fields.push_back(Trim(a["value"], kBlanks));
  }
}

std::string FieldReader::content(size_t end, const char* closeTag) const {
  size_t close = m_low.find(closeTag, end);
  return m_text.substr(end + 1, close == std::string::npos ? std::string::npos : close - end - 1);
}

// The selected options of a select element's content: their values, or their labels.
void FieldReader::selected(const std::string& inner, std::vector<std::string>& typed) const {
  std::string lowInner = AsciiLower(inner);
  for (size_t o = lowInner.find("<option"); o != std::string::npos;
       o = lowInner.find("<option", o + 1)) {
    size_t oe = lowInner.find('>', o);
    if (oe == std::string::npos) break;
    auto a = Attributes(inner.substr(o + 1, oe - o - 1));
    if (!a.count("selected")) continue;
    size_t next = lowInner.find('<', oe);
    std::string label =
        Trim(DecodeEntities(inner.substr(
                 oe + 1, next == std::string::npos ? std::string::npos : next - oe - 1)),
             kBlanks);
    typed.push_back(a.count("value") ? a["value"] : label);
  }
}

}  // namespace

AnswerReading ReadAnswer(const std::string& answerGbk, bool textPaper) {
  AnswerReading r;
  std::string text = U(answerGbk);
  if (auto gif = DrawingOf(answerGbk)) {
    r.drawingGif = *gif;
    return r;
  }
  // A two-view pad page: the page's markup, then the drawing; the markup is read as any other.
  std::string markup, drawing;
  if (exam::PadDrawingOf(answerGbk, markup, drawing)) {
    r.drawingGif = drawing;
    text = U(markup);
  }
  std::string trimmed = Trim(text, kBlanks);
  if (trimmed.rfind("c2=", 0) == 0 && trimmed.find('<') == std::string::npos) {
    // The ticks, then what was typed into fields as "NAME=text ": that is typed text, not an
    // option (the client writes the ticks first).
    std::string rest = trimmed.substr(3);
    size_t typedAt = rest.find('=');
    if (typedAt != std::string::npos) {
      typedAt = rest.rfind(' ', typedAt);
      typedAt = typedAt == std::string::npos ? 0 : typedAt + 1;
      r.typed = Squeeze(rest.substr(typedAt));
      rest.resize(typedAt);
    }
    r.options = TextPaperOptions(rest);
    return r;
  }
  if (textPaper) {
    r.typed = Squeeze(text);
    return r;
  }
  if (text.find('<') == std::string::npos) {
    r.typed = Squeeze(DecodeEntities(text));
    return r;
  }
  r.html = text;
  std::vector<std::string> typed;
  FieldReader reader(text);
  bool anyField = reader.read(r.options, typed);
  r.fields = reader.fields();
  if (!anyField) {
    r.typed = TextOf(text);  // an editable page: the page is the answer
  } else {
    for (auto& t : typed) r.typed += (r.typed.empty() ? "" : "\n") + t;
  }
  return r;
}

std::string OptionLetters(const std::vector<std::string>& options) {
  std::string out;
  for (const std::string& o : options) {
    std::string t = Trim(o, kBlanks);
    size_t sp = t.find_first_of(" \t");
    std::string first = sp == std::string::npos ? t : t.substr(0, sp);
    // "A." or "A、" written after the letter is not part of its name.
    while (!first.empty() && (first.back() == '.' || first.back() == ')')) first.pop_back();
    if (first.empty()) continue;
    out += (out.empty() ? "" : " ") + first;
  }
  return out;
}

}  // namespace examserver
