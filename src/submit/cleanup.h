#pragma once
// The end of an examination: the local answer files go, and the pages the converter made.
#include <thread>

#include "util/text.h"

namespace exam {

// Removes every file in the folder whose name begins "~tmp"; files that cannot be removed
// are left. Returns how many were removed. The converter's folders go with them
// (DeleteConvertedPages).
int DeleteLocalAnswerFiles(const Text& workDir);

// DeleteLocalAnswerFiles on a thread of its own, so that the end of the examination shows at
// once however many files there are (the candidate reads it meanwhile); the object waits
// for the deletion when it goes, so that no file outlives the program.
class LocalAnswerFilesDeletion {
 public:
  explicit LocalAnswerFilesDeletion(const Text& workDir);
  ~LocalAnswerFilesDeletion();
  LocalAnswerFilesDeletion(const LocalAnswerFilesDeletion&) = delete;
  LocalAnswerFilesDeletion& operator=(const LocalAnswerFilesDeletion&) = delete;

 private:
  std::thread m_thread;
};

// Removes every folder of the converter in the folder: named by a document number, holding
// that number's ".eml" or ".htm". Returns how many folders went.
int DeleteConvertedPages(const Text& workDir);

}  // namespace exam
