#pragma once
// Answer records and their batches. A record is a run of key=value;; pairs:
// c1 (login name), c3 (document number), c6 (department), then c2/file (an attachment's
// path) or c2/txt (the local answer file's path), closed by next_record=true.
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/text.h"

namespace exam {

class Paper;

// The document numbers of a list by question number, read in one pass.
using DocNoIndex = std::unordered_map<int, Text>;
DocNoIndex IndexDocNoList(const Text& docNoList);
inline Text DocNoIn(const DocNoIndex& index, int n) {
  const auto it = index.find(n);
  return it == index.end() ? Text() : it->second;
}

struct RecordFields {
  Text logname;    // c1
  Text docNoList;  // "docno" + n + "=" + document number + "," per visited page
  Text dept;       // c6
  // The list's index, when there is one: a search of a long list per record would make a
  // hand-in of many questions quadratic.
  const DocNoIndex* docNos = nullptr;
};

// Path of question n's local answer file: "~tmp" + login name + n + ".itxt", or
// "text.itxt" at the end in text-paper mode. FileError when the name would leave the folder.
Text AnswerFilePath(const Text& workDir, const Text& logname, int n, bool textPaperMode);

// The document number of question n in the list; empty when n has no entry.
Text DocNoOf(const Text& docNoList, int n);

// The list completed from the paper for the given questions that have no entry: a question
// saved before the program was started again, and not shown since, still gets the document
// number its page carries, read as the page shows it (twoViews: the paper's layout). Entries
// already there stay as they are. The paper's index is read, not the paper, whatever the number
// of questions.
Text CompletedDocNoList(const Text& docNoList, const Paper& paper, bool twoViews,
                        const std::vector<int>& questions);
Text CompletedDocNoList(const Text& docNoList, const Text& paperHtml, bool twoViews,
                        const std::vector<int>& questions);

// Whether an answer text carries a file upload: its first 2000 bytes, upper-cased, hold
// "<INPUT TYPE=FILE" or the upload marker " 上传附件=". upperPath is then what follows the
// marker up to ";;", ">", a line break or the end of the head (empty without a marker), in
// its letters as written.
bool AttachmentOf(const Text& answerText, Text& upperPath);

// Question n's record, without its closing pair. An attachment is looked up without regard
// to case; a missing one makes the record a text record of the answer file itself, so the
// server still learns what the candidate gave (the upload form with the path they chose).
Text BuildRecord(const RecordFields& fields, int n, const Text& answerPath, const Text& answerText);

// The question numbers whose answer files are probed, ascending: 1 to 200, then every
// number above 200 that a "<!--NewQuestion ID=N " marker of the paper opens (only those
// pages can have been shown, and a stray huge number must not mean a billion probes).
std::vector<int> QuestionsToProbe(const Paper& paper);
std::vector<int> QuestionsToProbe(const Text& paperHtml);

// The batch as it is sent: when an earlier record of it was closed, its last record is
// closed too (so a batch whose records were all closed ends with the terminator twice).
Text ClosedBatch(const Text& batch);

// An attachment left out because no request the server accepts could carry it.
struct OversizeAttachment {
  int question = 0;
  Text file;
  unsigned long long bytes = 0;
};

struct BatchSource {
  Text workDir;
  RecordFields fields;
  bool textPaperMode = false;
  std::vector<int> questions;  // probed in this order
  // The largest request body the server takes; 0: no limit. Attachments count in full, and
  // answer texts thrice (a form post may percent-encode every byte).
  unsigned long long postLimit = 0;
  // Called for an attachment that alone passes the limit; its question goes in as the text
  // of its answer file instead, and the rest goes on.
  std::function<void(const OversizeAttachment&)> onOversize;
};

// What a multipart body adds to the batch's text and its files: the filler and account
// parts, part headers, the boundary lines. A generous upper bound for the budget.
inline constexpr unsigned long long kPostOverhead = 64 * 1024;

// Walks the questions in order, skips those without a local answer file, builds their
// records and cuts them into batches: a record whose answer together with the batch so far
// passes 12960 bytes closes the batch unclosed, and the batch goes to send at once; the
// rest goes out at the end when it holds anything. With a post limit, a batch also ends
// before a record whose attachment or text would take its body past the limit; an attachment that
// alone passes it is reported and its question sent as its answer file's text. Stops at the first
// batch send refuses.
// onQuestion(n) runs for each question with a file, before it is read. File errors
// propagate. True when every batch was accepted (or there was nothing to send).
bool SendAnswerBatches(const BatchSource& source,
                       const std::function<bool(const Text& batch)>& send,
                       const std::function<void(int n)>& onQuestion = {});

// One batch of that walk, with what the walk met on its way to it: the questions whose files
// it read (onQuestion's), the attachments over the limit (onOversize's), the answer texts of
// its records by path, and the error that ended the walk, if one did (batch then empty).
struct CutBatch {
  Text batch;
  std::vector<int> questions;
  std::vector<OversizeAttachment> oversize;
  std::map<Text, Text> texts;
  std::exception_ptr error;
};

// The walk of SendAnswerBatches one batch at a time, so that the next batch can be cut while
// the one before is on its way; next() is false once the walk is over.
class BatchCutter {
 public:
  explicit BatchCutter(BatchSource source);
  BatchCutter(const BatchCutter&) = delete;
  BatchCutter& operator=(const BatchCutter&) = delete;
  bool next(CutBatch& out);

 private:
  struct Held {
    Text path;
    Text text;
    Text record;
    unsigned long long cost = 0;
  };
  bool read(int n, CutBatch& out);
  bool add(Held held, CutBatch& out);

  BatchSource m_source;
  DocNoIndex m_docNos;
  size_t m_next = 0;
  Text m_batch;
  std::map<Text, Text> m_texts;
  unsigned long long m_batchBody = 0;
  std::optional<Held> m_held;
  bool m_done = false;
};

// What the walk met on its way to the cut batch, told to onQuestion and the source's
// onOversize as SendAnswerBatches tells them; the walk's error is raised again.
void ReplayCut(const CutBatch& cut, const BatchSource& source,
               const std::function<void(int n)>& onQuestion);

}  // namespace exam
