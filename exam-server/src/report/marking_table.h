#pragma once
// The marking table of an examination (marking.csv): UTF-8 with a byte-order mark, one row per
// candidate and question, or per field of a question with several.
#include <string>
#include <vector>

#include "report/marks.h"
#include "store/store.h"

namespace examserver {

// The marking table's cells of one question, gathered while its section is written.
struct MarkingCells {
  std::string kind, options, optionText, typed, attachment, drawing, received, late;
  std::vector<std::string> fields;
};

// Whose rows they are, and his hand-in.
struct MarkingRowOwner {
  const std::string& database;
  const std::string& department;
  const std::string& user;
  const std::string& name;
  const std::string& handedAt;
  const HandInSeal& seal;
};

std::string MarkingTableHead();

// The row of one marked unit of a question (doc_no docNo, its kinds in words).
std::string MarkingTableRow(const MarkingRowOwner& owner, const std::string& docNo,
                            const std::string& kinds, const MarkingCells& cells,
                            const MarkedUnit& unit);

}  // namespace examserver
