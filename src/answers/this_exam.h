#pragma once
// Which answer files of the folder this examination wrote (see exam_record.h).
#include "util/text.h"

namespace exam {

class TForm1;

// The first file stamp that counts as this examination's ("yyyy-mm-dd hh:nn:ss"), from the
// record in the answer folder, which is made when missing or left by another examination.
// Without a usable end time the answers of the last 200 minutes count.
Text ThisExamSince(const TForm1& f);

// The end time the invigilator gave this examination, as the answer folder's record keeps it
// across a restart; empty when none.
Text StoredExtendedEnd(const TForm1& f);
// Keeps it there (the record is made when missing). False when it cannot be written.
bool StoreExtendedEnd(const TForm1& f, const Text& end);
// Before when ("yyyy-mm-dd hh:nn:ss") the folder's answer files are another examination's, as
// this examination's record says since it found that one's record there; empty when it found
// none (files without a record may be this very examination's, saved by a version that kept
// none). Call after ThisExamSince.
Text EarlierExaminationBefore(const TForm1& f);

}  // namespace exam
