#include "answers/answer_files.h"

#include "util/paths.h"
#include "util/textfile.h"

namespace {
// " 上传附件=" in GBK.
const Text kUploadMark = " \xC9\xCF\xB4\xAB\xB8\xBD\xBC\xFE=";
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
  const Text head = CutToken(lower, ">");
  return head + kUploadMark + ValueAfter(lower, "value=", " ");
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
    if (TextPos(" CHECKED", tag) > 0)
      t += ValueAfter(tag, "NAME=", " ") + ValueAfter(tag, "VALUE=", " ") + " ";
    const int next = TextPos(input, u);
    if (next == 0)
      u.clear();
    else
      u.erase(0, static_cast<size_t>(next) - 1 + input.size());
  }
  return t;
}

Text RestoreSingleView(const Text& answerPart, const Text& saved) {
  return ReplaceAll(answerPart, "id=answer>", "id=\"answer\">" + saved);
}
