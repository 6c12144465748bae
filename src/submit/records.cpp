#include "submit/records.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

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

BatchCutter::BatchCutter(BatchSource source)
    : m_source(std::move(source)), m_docNos(IndexDocNoList(m_source.fields.docNoList)) {
  m_source.fields.docNos = &m_docNos;
}

bool BatchCutter::next(CutBatch& out) {
  out = CutBatch();
  if (m_done) return false;
  try {
    if (m_held) {
      // The record that the post limit kept out of the batch before opens this one.
      Held held = std::move(*m_held);
      m_held.reset();
      if (add(std::move(held), out)) return true;
    }
    while (m_next < m_source.questions.size()) {
      const int n = m_source.questions[m_next++];
      if (read(n, out)) return true;
    }
  } catch (...) {
    out.error = std::current_exception();
    m_done = true;
    return true;
  }
  m_done = true;
  if (m_batch.size() < 2) return false;
  out.batch = std::move(m_batch);
  out.texts = std::move(m_texts);
  return true;
}

bool BatchCutter::read(int n, CutBatch& out) {
  static const Text fileKey = "c2/file=";
  const Text path =
      AnswerFilePath(m_source.workDir, m_source.fields.logname, n, m_source.textPaperMode);
  if (!FileExists(path)) return false;
  out.questions.push_back(n);
  Held held{path, LoadTextFile(path), Text(), 0};
  held.record = BuildRecord(m_source.fields, n, path, held.text);
  if (m_source.postLimit == 0) return add(std::move(held), out);
  // Bytes the batch's body carries beside its record text: the attachments, and the answer
  // texts sent in place of their paths (counted thrice: a form post may percent-encode them).
  held.cost = 3ull * held.text.size();
  const size_t filePair = held.record.find(fileKey);
  if (filePair != Text::npos) {
    const size_t start = filePair + fileKey.size();
    const Text file = held.record.substr(start, held.record.size() - start - 2);
    std::error_code ec;
    const unsigned long long bytes = std::filesystem::file_size(NativePath(file), ec);
    held.cost = ec ? 0 : bytes;
    if (held.cost + held.record.size() + kPostOverhead > m_source.postLimit) {
      // No request could carry it: the question goes in as its answer file's text (the
      // upload form naming the file), so that everything else still reaches the server.
      out.oversize.push_back(OversizeAttachment{n, file, held.cost});
      held.record = held.record.substr(0, filePair) + "c2/txt=" + path + ";;";
      held.cost = 3ull * held.text.size();
    }
  }
  if (!m_batch.empty() &&
      m_batchBody + held.cost + m_batch.size() + held.record.size() + kPostOverhead >
          m_source.postLimit) {
    // The batch so far goes first, its last record left open like a batch cut by the text
    // limit: only the walk's last batch carries the doubled terminator, which the server
    // reads as the end of the hand-in.
    static const Text close = "next_record=true;;";
    if (m_batch.size() >= close.size() &&
        m_batch.compare(m_batch.size() - close.size(), close.size(), close) == 0)
      m_batch.resize(m_batch.size() - close.size());
    out.batch = std::move(m_batch);
    out.texts = std::move(m_texts);
    m_batch.clear();
    m_texts.clear();
    m_batchBody = 0;
    m_held = std::move(held);
    return true;
  }
  return add(std::move(held), out);
}

bool BatchCutter::add(Held held, CutBatch& out) {
  m_batchBody += held.cost;
  m_batch += held.record;
  const size_t textSize = held.text.size();
  m_texts[held.path] = std::move(held.text);
  if (textSize + m_batch.size() <= kBatchLimit) {
    m_batch += "next_record=true;;";
    return false;
  }
  out.batch = std::move(m_batch);
  out.texts = std::move(m_texts);
  m_batch.clear();
  m_texts.clear();
  m_batchBody = 0;
  return true;
}

void ReplayCut(const CutBatch& cut, const BatchSource& source,
               const std::function<void(int n)>& onQuestion) {
  if (onQuestion)
    for (const int n : cut.questions) onQuestion(n);
  if (source.onOversize)
    for (const OversizeAttachment& a : cut.oversize) source.onOversize(a);
  if (cut.error) std::rethrow_exception(cut.error);
}

bool SendAnswerBatches(const BatchSource& source,
                       const std::function<bool(const Text& batch)>& send,
                       const std::function<void(int n)>& onQuestion) {
  BatchCutter cutter(source);
  CutBatch cut;
  while (cutter.next(cut)) {
    ReplayCut(cut, source, onQuestion);
    if (!send(cut.batch)) return false;
  }
  return true;
}

}  // namespace exam
