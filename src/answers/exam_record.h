#pragma once
// The record of the examination whose answers the answer folder holds. Answer files are
// told from those an earlier examination left by it, not by their age alone, so that a
// long examination, or one started again late, keeps every answer it saved.
#include "util/text.h"

namespace exam {

struct ExamRecord {
  Text login;     // the login name
  Text database;  // the database name
  Text exam;      // the examination (the department of the login reply)
  Text end;       // its end, "yyyy-mm-dd hh:nn"
  Text since;     // "yyyy-mm-dd hh:nn:ss": answer files written since then are its own
  // The end time the invigilator gave ("hh:nn"), empty when none; not part of what tells
  // one examination from another, so that extra time keeps the answers saved before it.
  Text extended = {};
  // "yyyy-mm-dd hh:nn:ss": answer files written before then are another examination's, whose
  // record this one found in the folder; empty when it found none (optional in the file).
  Text earlier = Text();
};

// WorkDir + separator + "~tmp" + login name + ".exam": deleted with the answer files after
// the hand-in, and never taken for one (their names end in a number and ".itxt").
Text ExamRecordPath(const Text& workDir, const Text& login);

// One "key=value" line per field (extended and earlier only when set).
Text ExamRecordText(const ExamRecord& record);
// False when a field is missing (a record of no use); extended may be missing.
bool ReadExamRecord(const Text& text, ExamRecord& record);

// The same login, database, examination and end.
bool SameExamination(const ExamRecord& a, const ExamRecord& b);

}  // namespace exam
