#include "answers/exam_record.h"

#include "answers/answer_files.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

const char* const kFields[] = {"login", "database", "exam", "end", "since", "earlier"};
constexpr int kRequired = 5;  // earlier is optional: records made before it had none
constexpr int kAll = 6;

Text* Field(ExamRecord& r, int i) {
  Text* fields[] = {&r.login, &r.database, &r.exam, &r.end, &r.since, &r.earlier};
  return fields[i];
}

}  // namespace

Text ExamRecordPath(const Text& workDir, const Text& login) {
  if (!IsSafeNamePiece(login))
    throw FileError("Unusable examination record name \"~tmp" + login + "\"");
  return JoinPath(workDir, "~tmp" + login + ".exam");
}

Text ExamRecordText(const ExamRecord& record) {
  ExamRecord r = record;
  Text out;
  for (int i = 0; i < kAll; ++i) {
    if (i >= kRequired && Field(r, i)->empty()) continue;
    // A line break in a value would end its line early.
    Text v = ReplaceAll(ReplaceAll(*Field(r, i), "\r", " "), "\n", " ");
    out += Text(kFields[i]) + "=" + v + "\r\n";
  }
  if (!r.extended.empty())
    out += "extended=" + ReplaceAll(ReplaceAll(r.extended, "\r", " "), "\n", " ") + "\r\n";
  return out;
}

bool ReadExamRecord(const Text& text, ExamRecord& record) {
  record = ExamRecord();
  bool seen[kAll] = {};
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == Text::npos) e = text.size();
    Text line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = e + 1;
    const size_t eq = line.find('=');
    if (eq == Text::npos) continue;
    const Text key = line.substr(0, eq);
    if (key == "extended" && record.extended.empty()) record.extended = line.substr(eq + 1);
    for (int i = 0; i < kAll; ++i) {
      if (key == kFields[i] && !seen[i]) {
        *Field(record, i) = line.substr(eq + 1);
        seen[i] = true;
      }
    }
  }
  for (int i = 0; i < kRequired; ++i)
    if (!seen[i]) return false;
  return !record.since.empty();
}

bool SameExamination(const ExamRecord& a, const ExamRecord& b) {
  return a.login == b.login && a.database == b.database && a.exam == b.exam && a.end == b.end;
}

}  // namespace exam
