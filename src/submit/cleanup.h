#pragma once
// The end of an examination: the local answer files go, and the pages the converter made.
#include "util/text.h"

namespace exam {

// Removes every file in the folder whose name begins "~tmp"; files that cannot be removed
// are left. Returns how many were removed. The converter's folders go with them
// (DeleteConvertedPages).
int DeleteLocalAnswerFiles(const Text& workDir);

// Removes every folder of the converter in the folder: named by a document number, holding
// that number's ".eml" or ".htm". Returns how many folders went.
int DeleteConvertedPages(const Text& workDir);

}  // namespace exam
