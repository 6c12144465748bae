#include "submit/progress_batch.h"

#include <functional>

#include "submit/texts.h"
#include "util/textfile.h"

namespace exam {

ProgressBatch ChangedAnswers(const BatchSource& source, const SentAnswers& sent, bool keepAlive) {
  const DocNoIndex docNos = IndexDocNoList(source.fields.docNoList);
  RecordFields fields = source.fields;
  fields.docNos = &docNos;
  static const Text close = "next_record=true;;";
  ProgressBatch out;
  Text first;  // the first answer file's record, for a post that keeps alive
  int firstNumber = 0;
  size_t firstDigest = 0;
  for (const int n : source.questions) {
    const Text path = AnswerFilePath(source.workDir, fields.logname, n, source.textPaperMode);
    if (!FileExists(path)) continue;
    const Text text = LoadTextFile(path);
    const Text record = BuildRecord(fields, n, path, text);
    const size_t digest = std::hash<std::string>{}(record + '\0' + text);
    if (first.empty()) {
      first = record + close;
      firstNumber = n;
      firstDigest = digest;
    }
    const auto it = sent.find(n);
    if (it != sent.end() && it->second == digest) continue;
    if (!out.batch.empty() && out.batch.size() + record.size() + text.size() > kBatchLimit) {
      out.more = true;
      break;
    }
    out.batch += record + close;
    out.included[n] = digest;
  }
  if (out.batch.empty() && keepAlive && !first.empty()) {
    out.batch = first;
    out.included[firstNumber] = firstDigest;
  }
  // The last record stays open, like a batch the hand-in cuts at the size limit.
  if (out.batch.size() >= close.size()) out.batch.resize(out.batch.size() - close.size());
  return out;
}

}  // namespace exam
