#pragma once
// Marks back from the marking table: a teacher fills or changes the 得分 column of
// marking.csv in a spreadsheet, and import-marks keeps what he gave as hand marks.
#include <filesystem>
#include <string>
#include <vector>

#include "store/store.h"

namespace examserver {

struct MarksImport {
  size_t rows = 0;                 // rows of the table read
  size_t stored = 0;               // new or changed marks kept
  size_t unchanged = 0;            // marks the same as those the next export shows anyway
  std::vector<std::string> notes;  // what was ignored, each naming its line
};

// Reads the table (rows found by database, candidate and question, in any order) and keeps
// every new or changed mark with the file's name and the time, in one transaction. A row for an
// unknown candidate or question, a mark that is no number or above the question's points:
// nothing is kept and ImportError names every such line. An answer text that differs from the
// stored answer is ignored (the stored answer stays) and noted.
MarksImport ImportMarks(Store& store, const std::filesystem::path& file);

}  // namespace examserver
