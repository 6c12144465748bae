#pragma once
// The answer key of an examination: per question the right options or the accepted texts, the
// points, and for a multiple choice how a partly right answer counts. It lives on the server
// only (the paper served to the workstations never holds it) and marks what it covers.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "admin/paper_check.h"
#include "store/store.h"

namespace examserver {

enum class ChoiceRule { AllOrNothing, Partial };

struct KeyRow {
  int line = 0;
  std::string label;  // as the marking table names it: "3", or "3(2)" for the second blank
  int question = 0;
  int blank = 0;                      // 0: the whole question
  std::set<std::string> options;      // the right options' letters ("A", "C")
  std::vector<std::string> accepted;  // accepted texts of a field, trimmed
  double points = 0;
  ChoiceRule rule = ChoiceRule::AllOrNothing;
  bool partialWritten = false;
  std::string answerText;  // the answer cell as written, for messages
};

struct AnswerKey {
  std::vector<KeyRow> rows;
  const KeyRow* find(const std::string& label) const;
};

struct KeyReport {
  AnswerKey key;
  std::vector<std::string> faults;    // English, each naming its line
  std::vector<std::string> warnings;  // worth knowing, not refused
};

// Reads the key's CSV text (UTF-8) and checks it against the paper. where names the file.
KeyReport CheckAnswerKey(const std::string& utf8, const std::string& where,
                         const PaperReport& paper);

// Checks a key file (UTF-8, a byte-order mark allowed, or GBK) against a paper (GBK).
KeyReport CheckAnswerKeyFile(const std::filesystem::path& file, const std::string& paperGbk);
// Checks the key file against the examination's stored paper and stores it, replacing an
// earlier key; throws ImportError naming every fault (nothing stored then).
KeyReport ImportAnswerKey(Store& store, const std::filesystem::path& file,
                          const std::string& database, const std::string& department);

// The letters of the options a choice question offers, the way the client makes them into
// inputs and the report reads them back ("A", "B", ...), in paper order.
std::vector<std::string> OfferedOptions(const PaperQuestion& q);

// The fields of a question a candidate types or chooses into (text inputs, text areas,
// selections), in page order.
int FieldCount(const PaperQuestion& q);

// "3" for a question with one answer, "3(1)" ... "3(n)" for one with n > 1 fields to fill in.
std::vector<std::string> MarkingLabels(const PaperQuestion& q);

// Marks as written in the tables: "2", "1.5", "0.33".
std::string FormatMark(double mark);
// A mark or points cell: a number from 0 on, at most two decimals wide; nullopt otherwise.
std::optional<double> ParseMark(const std::string& text);

}  // namespace examserver
