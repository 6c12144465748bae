#include "submit/records.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "answers/answer_files.h"
#include "paper/question_page.h"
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

namespace {

// Every position of the pattern in the text, ascending (overlapping ones included).
std::vector<size_t> Positions(const Text& text, const Text& pattern) {
  std::vector<size_t> at;
  for (size_t p = text.find(pattern); p != Text::npos; p = text.find(pattern, p + 1))
    at.push_back(p);
  return at;
}

// The first position in at that is at least from, if the pattern there ends by end.
size_t FirstWithin(const std::vector<size_t>& at, size_t from, size_t end, size_t length) {
  const auto it = std::lower_bound(at.begin(), at.end(), from);
  return it != at.end() && *it + length <= end ? *it : Text::npos;
}

}  // namespace

Text CompletedDocNoList(const Text& docNoList, const Text& paperHtml, bool twoViews,
                        const std::vector<int>& questions) {
  const DocNoIndex known = IndexDocNoList(docNoList);
  std::vector<int> wanted;
  for (const int n : questions)
    if (n > 0 && known.find(n) == known.end()) wanted.push_back(n);
  if (wanted.empty()) return docNoList;

  // One walk over the paper: where each page first begins ("<!--NewQuestion ID=" + n + " ").
  static const Text marker = "<!--NewQuestion ID=";
  std::unordered_map<int, size_t> pageStart;
  for (size_t p = paperHtml.find(marker); p != Text::npos; p = paperHtml.find(marker, p + 1)) {
    size_t q = p + marker.size();
    long long n = 0;
    size_t digits = 0;
    while (q < paperHtml.size() && paperHtml[q] >= '0' && paperHtml[q] <= '9' && digits < 11) {
      n = n * 10 + (paperHtml[q] - '0');
      ++q;
      ++digits;
    }
    if (digits == 0 || q >= paperHtml.size() || paperHtml[q] != ' ' || n > 0x7fffffff) continue;
    if (digits > 1 && paperHtml[p + marker.size()] == '0') continue;  // not how a number is written
    pageStart.emplace(static_cast<int>(n), p);
  }
  static const Text docNoMarker = "doc_no=";
  const std::vector<size_t> docNoAt = Positions(paperHtml, docNoMarker);
  const std::vector<size_t> separatorAt =
      twoViews ? Positions(paperHtml, submit_texts::PageSeparator()) : std::vector<size_t>{};

  Text list = docNoList;
  for (const int n : wanted) {
    const auto page = pageStart.find(n);
    if (page == pageStart.end()) continue;
    const size_t start = page->second;
    // The question part: up to the separator (two views) or its first 1024 bytes (one view).
    size_t partEnd = paperHtml.size();
    if (twoViews) {
      const auto sep = std::lower_bound(separatorAt.begin(), separatorAt.end(), start);
      if (sep != separatorAt.end()) partEnd = *sep;
    } else {
      partEnd = std::min(paperHtml.size(), start + 1024);
    }
    const size_t at = FirstWithin(docNoAt, start, partEnd, docNoMarker.size());
    if (at == Text::npos) continue;
    // ValueAfter's rule within the part: up to "-", or ">", or the end (32767 bytes at most).
    const size_t valueStart = at + docNoMarker.size();
    const size_t windowEnd = std::min(partEnd, valueStart + 32767);
    const std::string_view window(paperHtml.data() + valueStart, windowEnd - valueStart);
    size_t valueEnd = window.find('-');
    if (valueEnd == std::string_view::npos) valueEnd = window.find('>');
    if (valueEnd == std::string_view::npos) valueEnd = window.size();
    bool ok = false;
    const int32_t docNo = ReadDocNo("doc_no=" + Text(window.substr(0, valueEnd)) + "-", ok);
    if (ok) list += "docno" + IntText(n) + "=" + IntText(docNo) + ",";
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
  const Text docNo = fields.docNos ? DocNoIn(*fields.docNos, n) : DocNoOf(fields.docNoList, n);
  Text record = "c1=" + fields.logname + ";;c3=" + docNo + ";;c6=" + fields.dept + ";;";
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
    const DigitRun n = ReadDigits(paperHtml, q, 10);
    // Only a number followed by its one blank opens a findable page.
    if (n.digits > 0 && q < paperHtml.size() && paperHtml[q] == ' ' && n.value <= 0x7fffffff &&
        n.value > kDefaultLastQuestion)
      above.push_back(static_cast<int>(n.value));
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
