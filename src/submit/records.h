#pragma once
// Answer records and their batches. A record is a run of key=value;; pairs:
// c1 (login name), c3 (document number), c6 (department), then c2/file (an attachment's
// path) or c2/txt (the local answer file's path), closed by next_record=true.
#include <functional>
#include <vector>

#include "util/text.h"

struct RecordFields {
  Text logname;    // c1
  Text docNoList;  // "docno" + n + "=" + document number + "," per visited page
  Text dept;       // c6
};

// Path of question n's local answer file: "~tmp" + login name + n + ".itxt", or
// "text.itxt" at the end in text-paper mode. FileError when the name would leave the folder.
Text AnswerFilePath(const Text& workDir, const Text& logname, int n, bool textPaperMode);

// The document number of question n in the list; empty when n has no entry.
Text DocNoOf(const Text& docNoList, int n);

// The list completed from the paper for the given questions that have no entry: a question
// saved before the program was started again, and not shown since, still gets the document
// number its page carries (twoViews: the paper's layout). Entries already there stay as they are.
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
std::vector<int> QuestionsToProbe(const Text& paperHtml);

// The batch as it is sent: when an earlier record of it was closed, its last record is
// closed too (so a batch whose records were all closed ends with the terminator twice).
Text ClosedBatch(const Text& batch);

struct BatchSource {
  Text workDir;
  RecordFields fields;
  bool textPaperMode = false;
  std::vector<int> questions;  // probed in this order
};

// Walks the questions in order, skips those without a local answer file, builds their
// records and cuts them into batches: a record whose answer together with the batch so far
// passes 12960 bytes closes the batch unclosed, and the batch goes to send at once; the
// rest goes out at the end when it holds anything. Stops at the first batch send refuses.
// onQuestion(n) runs for each question with a file, before it is read. File errors
// propagate. True when every batch was accepted (or there was nothing to send).
bool SendAnswerBatches(const BatchSource& source,
                       const std::function<bool(const Text& batch)>& send,
                       const std::function<void(int n)>& onQuestion = {});
