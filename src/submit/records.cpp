#include "submit/records.h"

#include <algorithm>

#include "answers/answer_files.h"
#include "paper/question_page.h"
#include "submit/find_path.h"
#include "submit/texts.h"
#include "util/paths.h"
#include "util/textfile.h"

Text AnswerFilePath(const Text& workDir, const Text& logname, int n, bool textPaperMode) {
  // The very name the saving side writes.
  return AnswerFileName(workDir, logname, IntText(n), textPaperMode);
}

Text DocNoOf(const Text& docNoList, int n) {
  return ValueAfter(docNoList, "docno" + IntText(n) + "=", ",");
}

Text CompletedDocNoList(const Text& docNoList, const Text& paperHtml, bool twoViews,
                        const std::vector<int>& questions) {
  Text list = docNoList;
  for (const int n : questions) {
    if (TextPos("docno" + IntText(n) + "=", list) > 0) continue;
    const PageSearch page = FindPage(paperHtml, n);
    if (page.pastEnd || page.notFound) continue;
    bool ok = false;
    const int32_t docNo = ReadDocNo(CutPage(paperHtml, page.start, twoViews).questionPart, ok);
    if (ok) AddDocNoEntry(list, n, docNo);
  }
  return list;
}

bool AttachmentOf(const Text& answerText, Text& upperPath) {
  upperPath.clear();
  const Text head = AsciiUpper(answerText.substr(0, kHeadBytes));
  // The saved attachment form keeps the file input's tag only when it was the page's first
  // tag; when a tag stood before it (a paragraph, say) the form still carries the marker,
  // and the chosen file must not be lost for that.
  if (TextPos("<INPUT TYPE=FILE", head) == 0 && TextPos(submit_texts::UploadMarker(), head) == 0)
    return false;
  // Found in the upper-cased head, the path is taken from the text as written: it keeps its
  // letters as chosen (files written without them are found regardless of case).
  const int mark = TextPos(submit_texts::UploadMarker(), head);
  if (mark == 0) return true;
  const size_t from = static_cast<size_t>(mark) - 1 + submit_texts::UploadMarker().size();
  const Text upperRest = head.substr(from);
  int end = TextPos(";;", upperRest);
  if (end == 0) end = TextPos(">", upperRest);
  upperPath = answerText.substr(from, end > 0 ? static_cast<size_t>(end) - 1 : upperRest.size());
  // The answer file ends the form's line with CR LF; a path never holds a line break.
  const size_t lineEnd = upperPath.find_first_of("\r\n");
  if (lineEnd != Text::npos) upperPath.erase(lineEnd);
  return true;
}

Text BuildRecord(const RecordFields& fields, int n, const Text& answerPath,
                 const Text& answerText) {
  Text record = "c1=" + fields.logname + ";;c3=" + DocNoOf(fields.docNoList, n) +
                ";;c6=" + fields.dept + ";;";
  Text upperPath;
  if (AttachmentOf(answerText, upperPath)) {
    const Text found = FindFileIgnoringCase(upperPath);
    if (!found.empty()) return record + "c2/file=" + found + ";;";
  }
  return record + "c2/txt=" + answerPath + ";;";
}

std::vector<int> QuestionsToProbe(const Text& paperHtml) {
  static const Text marker = "<!--NewQuestion ID=";
  std::vector<int> numbers;
  for (int n = 1; n <= kDefaultLastQuestion; ++n) numbers.push_back(n);
  std::vector<int> above;
  size_t p = paperHtml.find(marker);
  while (p != Text::npos) {
    size_t q = p + marker.size();
    long long value = 0;
    size_t digits = 0;
    while (q < paperHtml.size() && paperHtml[q] >= '0' && paperHtml[q] <= '9' && digits < 10) {
      value = value * 10 + (paperHtml[q] - '0');
      ++q;
      ++digits;
    }
    // Only a number followed by its one blank opens a findable page.
    if (digits > 0 && q < paperHtml.size() && paperHtml[q] == ' ' && value <= 0x7fffffff &&
        value > kDefaultLastQuestion)
      above.push_back(static_cast<int>(value));
    p = paperHtml.find(marker, p + 1);
  }
  std::sort(above.begin(), above.end());
  above.erase(std::unique(above.begin(), above.end()), above.end());
  numbers.insert(numbers.end(), above.begin(), above.end());
  return numbers;
}

Text ClosedBatch(const Text& batch) {
  return TextPos(";;next_record=true", batch) > 0 ? batch + "next_record=true;;" : batch;
}

bool SendAnswerBatches(const BatchSource& source,
                       const std::function<bool(const Text& batch)>& send,
                       const std::function<void(int n)>& onQuestion) {
  Text batch;
  for (const int n : source.questions) {
    const Text path =
        AnswerFilePath(source.workDir, source.fields.logname, n, source.textPaperMode);
    if (!FileExists(path)) continue;
    if (onQuestion) onQuestion(n);
    const Text text = LoadTextFile(path);
    batch += BuildRecord(source.fields, n, path, text);
    if (text.size() + batch.size() <= kBatchLimit) {
      batch += "next_record=true;;";
      continue;
    }
    if (!send(batch)) return false;
    batch.clear();
  }
  if (batch.size() >= 2 && !send(batch)) return false;
  return true;
}
