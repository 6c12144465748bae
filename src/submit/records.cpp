#include "submit/records.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "answers/answer_files.h"
#include "paper/paper.h"
#include "submit/find_path.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

// A run of decimal digits, read no further than `most` of them.
struct DigitRun {
  long long value = 0;
  size_t digits = 0;
};

// The digits from pos on; pos is left after the last one read.
DigitRun ReadDigits(const Text& s, size_t& pos, size_t most) {
  DigitRun run;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && run.digits < most) {
    run.value = run.value * 10 + (s[pos] - '0');
    ++pos;
    ++run.digits;
  }
  return run;
}

}  // namespace

Text AnswerFilePath(const Text& workDir, const Text& logname, int n, bool textPaperMode) {
  // The very name the saving side writes.
  return AnswerFileName(workDir, logname, IntText(n), textPaperMode);
}

Text DocNoOf(const Text& docNoList, int n) {
  return ValueAfter(docNoList, "docno" + IntText(n) + "=", ",");
}

DocNoIndex IndexDocNoList(const Text& docNoList) {
  DocNoIndex index;
  // Entries are "docno" + n + "=" + number + ","; the first entry of a number counts, as a
  // search of the list from its start would find it.
  size_t p = docNoList.find("docno");
  while (p != Text::npos) {
    size_t q = p + 5;
    const DigitRun n = ReadDigits(docNoList, q, 11);
    if (n.digits > 0 && q < docNoList.size() && docNoList[q] == '=' && n.value <= 0x7fffffff &&
        (n.digits == 1 || docNoList[p + 5] != '0')) {
      const size_t valueStart = q + 1;
      const size_t comma = docNoList.find(',', valueStart);
      // ValueAfter's rule: up to the next ",", or ">", or the end.
      size_t end = comma;
      if (end == Text::npos) end = docNoList.find('>', valueStart);
      if (end == Text::npos) end = docNoList.size();
      index.emplace(static_cast<int>(n.value), docNoList.substr(valueStart, end - valueStart));
    }
    p = docNoList.find("docno", p + 1);
  }
  return index;
}

Text CompletedDocNoList(const Text& docNoList, const Paper& paper, bool twoViews,
                        const std::vector<int>& questions) {
  const DocNoIndex known = IndexDocNoList(docNoList);
  Text list = docNoList;
  for (const int n : questions) {
    if (n <= 0 || known.find(n) != known.end()) continue;
    const DocNoReading d = paper.docNoOf(n, twoViews);
    if (d.ok) list += "docno" + IntText(n) + "=" + IntText(d.number) + ",";
  }
  return list;
}

Text CompletedDocNoList(const Text& docNoList, const Text& paperHtml, bool twoViews,
                        const std::vector<int>& questions) {
  return CompletedDocNoList(docNoList, Paper(paperHtml), twoViews, questions);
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
  const Text docNo = fields.docNos ? DocNoIn(*fields.docNos, n) : DocNoOf(fields.docNoList, n);
  Text record = "c1=" + fields.logname + ";;c3=" + docNo + ";;c6=" + fields.dept + ";;";
  Text upperPath;
  if (AttachmentOf(answerText, upperPath)) {
    const Text found = FindFileIgnoringCase(upperPath);
    if (!found.empty()) return record + "c2/file=" + found + ";;";
  }
  return record + "c2/txt=" + answerPath + ";;";
}

std::vector<int> QuestionsToProbe(const Paper& paper) {
  return paper.questionsToProbe(kDefaultLastQuestion);
}

std::vector<int> QuestionsToProbe(const Text& paperHtml) {
  return QuestionsToProbe(Paper(paperHtml));
}

Text ClosedBatch(const Text& batch) {
  return TextPos(";;next_record=true", batch) > 0 ? batch + "next_record=true;;" : batch;
}

bool SendAnswerBatches(const BatchSource& source,
                       const std::function<bool(const Text& batch)>& send,
                       const std::function<void(int n)>& onQuestion) {
  const DocNoIndex docNos = IndexDocNoList(source.fields.docNoList);
  RecordFields fields = source.fields;
  fields.docNos = &docNos;
  static const Text fileKey = "c2/file=";
  Text batch;
  // Bytes the batch's body carries beside its record text: the attachments, and the answer
  // texts sent in place of their paths (counted thrice: a form post may percent-encode them).
  unsigned long long batchBody = 0;
  for (const int n : source.questions) {
    const Text path = AnswerFilePath(source.workDir, fields.logname, n, source.textPaperMode);
    if (!FileExists(path)) continue;
    if (onQuestion) onQuestion(n);
    const Text text = LoadTextFile(path);
    Text record = BuildRecord(fields, n, path, text);
    if (source.postLimit > 0) {
      unsigned long long cost = 3ull * text.size();
      const size_t filePair = record.find(fileKey);
      if (filePair != Text::npos) {
        const size_t start = filePair + fileKey.size();
        const Text file = record.substr(start, record.size() - start - 2);
        std::error_code ec;
        const unsigned long long bytes = std::filesystem::file_size(NativePath(file), ec);
        cost = ec ? 0 : bytes;
        if (cost + record.size() + kPostOverhead > source.postLimit) {
          // No request could carry it: the question goes in as its answer file's text (the
          // upload form naming the file), so that everything else still reaches the server.
          if (source.onOversize) source.onOversize(OversizeAttachment{n, file, cost});
          record = record.substr(0, filePair) + "c2/txt=" + path + ";;";
          cost = 3ull * text.size();
        }
      }
      if (!batch.empty() &&
          batchBody + cost + batch.size() + record.size() + kPostOverhead > source.postLimit) {
        // The batch so far goes first, its last record left open like a batch cut by the
        // text limit: only the walk's last batch carries the doubled terminator, which the
        // server reads as the end of the hand-in.
        static const Text close = "next_record=true;;";
        if (batch.size() >= close.size() &&
            batch.compare(batch.size() - close.size(), close.size(), close) == 0)
          batch.resize(batch.size() - close.size());
        if (!send(batch)) return false;
        batch.clear();
        batchBody = 0;
      }
      batchBody += cost;
    }
    batch += record;
    if (text.size() + batch.size() <= kBatchLimit) {
      batch += "next_record=true;;";
      continue;
    }
    if (!send(batch)) return false;
    batch.clear();
    batchBody = 0;
  }
  if (batch.size() >= 2 && !send(batch)) return false;
  return true;
}

}  // namespace exam
