#include "answers/answer_files.h"

#include "util/paths.h"
#include "util/textfile.h"

namespace {
// " 上传附件=" in GBK.
const Text kUploadMark = " \xC9\xCF\xB4\xAB\xB8\xBD\xBC\xFE=";

// The view writes a value that holds a blank in double quotes, with "&quot;" for a quote
// and "&amp;" for an ampersand that could start an entity (either case: the texts here are
// case-mapped). Undone, so that a chosen path keeps its blanks and ampersands.
Text Unescaped(const Text& value) {
  Text v = ReplaceAll(ReplaceAll(value, "&quot;", "\""), "&QUOT;", "\"");
  return ReplaceAll(ReplaceAll(v, "&amp;", "&"), "&AMP;", "&");
}

// The value after marker up to terminator (or ">", or the end), as ValueAfter gives it; a
// value in double quotes is taken whole, up to its closing quote.
Text AttributeValue(const Text& source, const Text& marker, const Text& terminator) {
  const int p = TextPos(marker, source);
  if (p == 0) return Text();
  const size_t start = static_cast<size_t>(p) - 1 + marker.size();
  if (start < source.size() && source[start] == '"') {
    const size_t close = source.find('"', start + 1);
    return Unescaped(
        source.substr(start + 1, close == Text::npos ? Text::npos : close - start - 1));
  }
  return Unescaped(ValueAfter(source, marker, terminator));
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
  if (bodyMarkup.size() >= 2000) return bodyMarkup;
  Text lower = AsciiLower(bodyMarkup);
  if (TextPos("<input type=file", lower) < 2) return bodyMarkup;
  Text head = CutToken(lower, ">");
  // A form brought back from its answer file carries the marker inside the file input's tag;
  // it is dropped there so that the form is built afresh with one marker and one path.
  const int earlier = TextPos(kUploadMark, head);
  if (earlier > 0) head.erase(static_cast<size_t>(earlier) - 1);
  Text path = AttributeValue(lower, "value=", " ");
  // The view writes the chosen path into the file input's own tag too. When that tag comes
  // first and no field behind it holds the path (no page script copied it there), the
  // input's own value is taken, so that the chosen file still goes out.
  if (path.empty()) {
    const int input = TextPos("<input type=file", head);
    if (input > 0) path = AttributeValue(head.substr(static_cast<size_t>(input) - 1), "value=", " ");
  }
  return head + kUploadMark + path;
}

Text TextAnswer(const Text& answer, const std::function<Text()>& fallback) {
  Text u = AsciiUpper(answer);
  const Text input = "<INPUT ";
  const int first = TextPos(input, u);
  if (first == 0) return fallback ? fallback() : Text();
  Text t = "c2=";
  u.erase(0, static_cast<size_t>(first) - 1 + input.size());
  while (!u.empty()) {
    const Text tag = CutToken(u, ">");
    if (TextPos(" CHECKED", tag) > 0) {
      // A quoted value ("A " from an option followed by a blank) counts up to its blank,
      // as an unquoted one does.
      Text name = AttributeValue(tag, "NAME=", " ");
      Text value = AttributeValue(tag, "VALUE=", " ");
      t += CutToken(name, " ") + CutToken(value, " ") + " ";
    }
    const int next = TextPos(input, u);
    if (next == 0)
      u.clear();
    else
      u.erase(0, static_cast<size_t>(next) - 1 + input.size());
  }
  return t;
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
