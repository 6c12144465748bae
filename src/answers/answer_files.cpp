#include "answers/answer_files.h"

#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {
// " 上传附件=" in GBK.
const Text kUploadMark = " \xC9\xCF\xB4\xAB\xB8\xBD\xBC\xFE=";
// Opens the page kept behind an attachment form.
const Text kUploadPageMark = "<!--upload page-->\r\n";

// The view writes a value that holds a blank in double quotes, with "&quot;" for a quote
// and "&amp;" for an ampersand that could start an entity (either case: the texts here are
// case-mapped). Undone, so that a chosen path keeps its blanks and ampersands.
Text Unescaped(const Text& value) {
  Text v = ReplaceAll(ReplaceAll(value, "&quot;", "\""), "&QUOT;", "\"");
  return ReplaceAll(ReplaceAll(v, "&amp;", "&"), "&AMP;", "&");
}

// The same, found in `searched` (source with its letters case-mapped, same positions) and
// taken from source, so that the value keeps its letters as written.
Text AttributeValue(const Text& source, const Text& searched, const Text& marker,
                    const Text& terminator) {
  const int p = TextPos(marker, searched);
  if (p == 0) return Text();
  const size_t start = static_cast<size_t>(p) - 1 + marker.size();
  if (start < source.size() && source[start] == '"') {
    const size_t close = source.find('"', start + 1);
    return Unescaped(
        source.substr(start + 1, close == Text::npos ? Text::npos : close - start - 1));
  }
  if (start >= searched.size()) return Text();
  const Text rest = searched.substr(start, 32767);
  // An unquoted value ends at its tag's close too, when that comes before the terminator.
  int q = TextPos(terminator, rest);
  const int close = TextPos(">", rest);
  if (q == 0 || (close > 0 && close < q)) q = close;
  return Unescaped(source.substr(start, q > 0 ? static_cast<size_t>(q) - 1 : rest.size()));
}

// The value after marker up to terminator (or ">", or the end), as ValueAfter gives it; a
// value in double quotes is taken whole, up to its closing quote.
Text AttributeValue(const Text& source, const Text& marker, const Text& terminator) {
  return AttributeValue(source, source, marker, terminator);
}

// The value= of the first file input that has one, in its letters as written.
Text ChosenPath(const Text& markup, const Text& lower) {
  size_t at = lower.find("<input type=file");
  while (at != Text::npos) {
    const size_t close = lower.find('>', at);
    const size_t end = close == Text::npos ? lower.size() : close + 1;
    const Text path =
        AttributeValue(markup.substr(at, end - at), lower.substr(at, end - at), "value=", " ");
    if (!path.empty()) return path;
    at = lower.find("<input type=file", end);
  }
  return Text();
}

}  // namespace

bool IsSafeNamePiece(const Text& piece) {
  size_t i = 0;
  while (i < piece.size()) {
    const unsigned char c = static_cast<unsigned char>(piece[i]);
    // A trail byte may have the value of "\"; it is part of its character, not a separator.
    if (IsLeadByte(c) && i + 1 < piece.size()) {
      i += 2;
      continue;
    }
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    ++i;
  }
  return true;
}

Text AnswerFileName(const Text& workDir, const Text& loginName, const Text& number, bool textForm) {
  if (!IsSafeNamePiece(loginName) || !IsSafeNamePiece(number))
    throw FileError("Unusable answer file name \"~tmp" + loginName + number + "\"");
  return JoinPath(workDir, "~tmp" + loginName + number + (textForm ? "text.itxt" : ".itxt"));
}

Text AttachmentForm(const Text& bodyMarkup) {
  // Wherever the file input stands and however long the page: a chosen file must reach the
  // server. Only the head is lower-cased; the path keeps its letters as chosen.
  Text lower = AsciiLower(bodyMarkup);
  if (TextPos("<input type=file", lower) == 0) return bodyMarkup;
  Text head = CutToken(lower, ">");
  const Text rest = bodyMarkup.substr(bodyMarkup.size() - lower.size());
  // A form brought back from its answer file carries the marker inside the file input's tag;
  // it is dropped there so that the form is built afresh with one marker and one path.
  const int earlier = TextPos(kUploadMark, head);
  if (earlier > 0) head.erase(static_cast<size_t>(earlier) - 1);
  // The view writes the chosen path into the file input's own tag: that is the file chosen,
  // whatever other fields follow. Without it (nothing chosen, or a view that does not write
  // it) the first value behind the head, where a page script may have copied the path.
  Text path = ChosenPath(bodyMarkup, AsciiLower(bodyMarkup));
  if (path.empty()) path = AttributeValue(rest, lower, "value=", " ");
  // The submission looks for the marker in the file's first bytes only.
  if (head.size() + kUploadMark.size() + path.size() >= kUploadMarkWithin) {
    head = "<input type=file";
  }
  return head + kUploadMark + path;
}

Text UploadPageAnswer(const Text& bodyMarkup) {
  const Text form = AttachmentForm(bodyMarkup);
  if (form == bodyMarkup) return bodyMarkup;
  // The form's line is what the submission reads; the page behind it brings the other
  // fields (and the choice) back on the next visit, where the form alone would be dropped.
  return form + "\r\n" + kUploadPageMark + bodyMarkup;
}

bool SplitUploadPage(const Text& saved, Text& path, Text& page) {
  path.clear();
  page.clear();
  // As the submission reads it: the marker in the first bytes.
  const int mark = TextPos(kUploadMark, saved.substr(0, kUploadMarkWithin));
  if (mark == 0) return false;
  const size_t from = static_cast<size_t>(mark) - 1 + kUploadMark.size();
  // The path ends as the submission reads it: at ";;", ">" or the line's end.
  path = saved.substr(from);
  for (const Text& end : {Text(";;"), Text(">"), Text("\r"), Text("\n")}) {
    const size_t at = path.find(end);
    if (at != Text::npos) path.erase(at);
  }
  const size_t pageAt = saved.find(kUploadPageMark, from);
  if (pageAt != Text::npos) page = saved.substr(pageAt + kUploadPageMark.size());
  return true;
}

namespace {

// A text area's content as the view writes it: "<", ">" and "&" escaped.
Text TextContent(const Text& markup) {
  Text t = ReplaceAll(ReplaceAll(markup, "&lt;", "<"), "&gt;", ">");
  t = ReplaceAll(ReplaceAll(t, "&quot;", "\""), "&nbsp;", " ");
  return ReplaceAll(t, "&amp;", "&");
}

// Where the tag that starts at `from` ends: its ">" outside quotes (a quoted value may hold
// one: the view quotes values with "<" or ">"); npos when it does not end.
size_t TagEnd(const Text& markup, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < markup.size(); ++i) {
    if (markup[i] == '"') quoted = !quoted;
    if (markup[i] == '>' && !quoted) return i;
  }
  return Text::npos;
}

// An input the candidate types into (text and its kin), rather than ticks or leaves alone.
bool IsTypedField(const Text& upperTag) {
  Text type = AttributeValue(upperTag, "TYPE=", " ");
  type = CutToken(type, " ");
  static const char* const kTyped[] = {"", "TEXT", "NUMBER", "SEARCH", "TEL", "EMAIL", "URL"};
  for (const char* t : kTyped)
    if (type == t) return true;
  return false;
}

}  // namespace

Text TextAnswer(const Text& answer, const std::function<Text()>& fallback) {
  const Text u = AsciiUpper(answer);
  static const Text input = "<INPUT ";
  size_t at = u.find(input);
  if (at == Text::npos) return fallback ? fallback() : Text();
  Text ticked = "c2=";
  // What was typed into fields, after the ticks: "NAME=text ", the text as typed (letters
  // unchanged); a paper that asks for text answers must not lose a typed one.
  Text typed;
  while (at != Text::npos) {
    const size_t from = at + input.size();
    const size_t close = TagEnd(u, from);
    const size_t to = close == Text::npos ? u.size() : close;
    const Text tag = u.substr(from, to - from);
    if (TextPos(" CHECKED", tag) > 0) {
      // A quoted value ("A " from an option followed by a blank) counts up to its blank,
      // as an unquoted one does.
      Text name = AttributeValue(tag, "NAME=", " ");
      Text value = AttributeValue(tag, "VALUE=", " ");
      ticked += CutToken(name, " ") + CutToken(value, " ") + " ";
    } else if (IsTypedField(tag)) {
      const Text value = AttributeValue(answer.substr(from, to - from), tag, "VALUE=", " ");
      Text name = AttributeValue(tag, "NAME=", " ");
      if (!value.empty()) typed += CutToken(name, " ") + "=" + value + " ";
    }
    at = close == Text::npos ? Text::npos : u.find(input, close + 1);
  }
  // Text typed into a text area: its content, as the view writes it.
  static const Text area = "<TEXTAREA", areaEnd = "</TEXTAREA>";
  for (size_t a = u.find(area); a != Text::npos; a = u.find(area, a + 1)) {
    const size_t open = TagEnd(u, a);
    if (open == Text::npos) break;
    const size_t endAt = u.find(areaEnd, open + 1);
    const Text tag = u.substr(a + area.size(), open - a - area.size());
    const Text content = TextContent(
        answer.substr(open + 1, (endAt == Text::npos ? answer.size() : endAt) - open - 1));
    Text name = AttributeValue(tag, "NAME=", " ");
    if (!content.empty()) typed += CutToken(name, " ") + "=" + content + " ";
    if (endAt == Text::npos) break;
    a = endAt;
  }
  return ticked + typed;
}

namespace {
// Base64 holds neither "-" nor ">", so the drawing can never end the comment early.
const Text kPadDrawingStart = "<!--DrawPadImage\r\n";
const Text kPadDrawingEnd = "-->";
}  // namespace

Text WithPadDrawing(const Text& markup, const Text& drawing) {
  Text out = markup;
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + kPadDrawingStart + drawing + kPadDrawingEnd;
}

bool SplitPadDrawing(const Text& saved, Text& markup, Text& drawing) {
  const size_t start = saved.rfind(kPadDrawingStart);
  if (start == Text::npos) return false;
  const size_t body = start + kPadDrawingStart.size();
  const size_t end = saved.find(kPadDrawingEnd, body);
  if (end == Text::npos) return false;
  markup = saved.substr(0, start);
  drawing = saved.substr(body, end - body);
  return true;
}

}  // namespace exam
