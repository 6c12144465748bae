#include "report/import_marks.h"

#include <cmath>
#include <map>
#include <tuple>

#include "admin/admin.h"
#include "admin/paper_check.h"
#include "gbk.h"
#include "report/csv_records.h"
#include "report/export_text.h"
#include "report/grades.h"
#include "report/marks.h"

namespace examserver {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

struct Current {
  std::string department;
  MarkedUnit unit;
};

using UnitKey = std::tuple<std::string, std::string, std::string>;  // database, user, label

// Every candidate's units as the next export would mark them.
class CurrentMarks {
 public:
  explicit CurrentMarks(Store& store);
  const Current* find(const UnitKey& k) const {
    auto it = m_units.find(k);
    return it == m_units.end() ? nullptr : &it->second;
  }
  bool knows(const std::string& database, const std::string& user) const {
    return m_candidates.count({database, user}) > 0;
  }

 private:
  std::map<UnitKey, Current> m_units;
  std::map<std::pair<std::string, std::string>, std::string> m_candidates;  // -> department
};

CurrentMarks::CurrentMarks(Store& store) {
  std::map<std::pair<std::string, std::string>, std::vector<Candidate>> exams;
  for (const Candidate& c : store.listCandidates("")) {
    exams[{c.database, c.department}].push_back(c);
    m_candidates[{c.database, c.user}] = c.department;
  }
  std::map<std::pair<std::string, std::string>, std::map<std::string, AnswerSummary>> answers;
  store.forEachAnswer(false, "", [&](const StoredAnswer& a) {
    answers[{a.database, a.user}][a.docNo] = SummarizeAnswer(a);
  });
  for (const auto& [key, candidates] : exams) {
    auto content = store.paper(key.first, key.second);
    if (!content) continue;
    PaperReport paper = CheckPaper(*content);
    ExamMarking marking(store, key.first, key.second, &paper);
    for (const Candidate& c : candidates) {
      marking.startCandidate(c.user, c.name);
      auto& mine = answers[{c.database, c.user}];
      for (const PaperQuestion& q : paper.questions) {
        auto it = mine.find(GbkFromUtf8Lossy(q.docNo));
        AnswerSummary none;
        for (MarkedUnit& u : marking.mark(c.user, &q, it == mine.end() ? none : it->second))
          m_units[{c.database, c.user, u.label}] = Current{c.department, u};
      }
    }
  }
}

// Line breaks as the table writes them; blanks at the ends and the "'" that keeps a cell from
// being a formula (a spreadsheet may drop it) do not count.
std::string Comparable(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  out = Trim(out, kBlanks);
  return out.rfind('\'', 0) == 0 ? out.substr(1) : out;
}

struct Columns {
  int database = -1, user = -1, question = -1, mark = -1, options = -1, typed = -1;
};

Columns FindColumns(const std::vector<std::string>& head, const std::string& file) {
  Columns c;
  for (size_t i = 0; i < head.size(); ++i) {
    std::string h = Trim(head[i], kBlanks);
    int* slot = h == "数据库"     ? &c.database
                : h == "考生号"   ? &c.user
                : h == "题号"     ? &c.question
                : h == "得分"     ? &c.mark
                : h == "所选选项" ? &c.options
                : h == "作答文字" ? &c.typed
                                  : nullptr;
    if (slot && *slot < 0) *slot = static_cast<int>(i);
  }
  if (c.database < 0 || c.user < 0 || c.question < 0 || c.mark < 0)
    throw ImportError(file +
                      ":1: not a marking table: its first line must name the columns 数据库, "
                      "考生号, 题号 and 得分 (as the export writes marking.csv)");
  return c;
}

std::string Cell(const CsvRecord& r, int column) {
  return column >= 0 && static_cast<size_t>(column) < r.cells.size() ? r.cells[column] : "";
}

}  // namespace

MarksImport ImportMarks(Store& store, const std::filesystem::path& file) {
  std::vector<CsvRecord> records = ReadCsvRecords(file);
  const std::string name = file.string();
  if (records.empty()) throw ImportError(name + ": the file is empty");
  Columns col = FindColumns(records[0].cells, name);
  CurrentMarks current(store);
  MarksImport result;
  std::vector<std::string> faults;
  std::vector<HandMark> marks;
  std::map<UnitKey, int> seen;
  const std::string now = LocalTimestamp();
  for (size_t i = 1; i < records.size(); ++i) {
    const CsvRecord& r = records[i];
    ++result.rows;
    std::string at = name + ":" + std::to_string(r.line) + ": ";
    // The export guards cells that a spreadsheet would take for a formula; names come back bare.
    std::string db = CsvUnguarded(Trim(Cell(r, col.database), kBlanks)),
                user = CsvUnguarded(Trim(Cell(r, col.user), kBlanks));
    std::string label = Trim(Cell(r, col.question), kBlanks);
    std::string markText = Trim(Cell(r, col.mark), kBlanks);
    if (!current.knows(db, user)) {
      faults.push_back(at + "no candidate " + user + " in database " + db);
      continue;
    }
    if (label.empty()) {
      if (!markText.empty())
        result.notes.push_back(at + "an answer the paper has no question for: its mark is ignored");
      continue;
    }
    const Current* found = current.find({db, user, label});
    if (!found) {
      faults.push_back(at + "the paper of " + user + " has no question " + label);
      continue;
    }
    const MarkedUnit& u = found->unit;
    if (auto it = seen.find({db, user, label}); it != seen.end()) {
      faults.push_back(at + user + " question " + label + " is already on line " +
                       std::to_string(it->second));
      continue;
    }
    seen[{db, user, label}] = r.line;
    if ((col.options >= 0 &&
         Comparable(Cell(r, col.options)) != Comparable(SheetCell(u.options))) ||
        (col.typed >= 0 && Comparable(Cell(r, col.typed)) != Comparable(SheetCell(u.typed))))
      result.notes.push_back(at + user + " question " + label +
                             ": the answer in the file differs from the stored one; the "
                             "stored answer stays");
    if (markText.empty()) continue;  // nothing given: whatever there was stays
    std::optional<double> mark = ParseMark(markText);
    if (!mark) {
      faults.push_back(at + "\"" + markText + "\" is no mark (a number from 0, such as 2 or 1.5)");
      continue;
    }
    if (u.points && *mark > *u.points + 1e-9) {
      faults.push_back(at + FormatMark(*mark) + " is above the " + FormatMark(*u.points) +
                       " points of question " + label + " (" + user + ")");
      continue;
    }
    if (u.mark && std::abs(*u.mark - *mark) < 0.005) {
      ++result.unchanged;
      continue;
    }
    marks.push_back(HandMark{db, found->department, user, label, FormatMark(*mark), name, now});
  }
  if (!faults.empty()) {
    std::string msg = name + ": nothing imported; " + std::to_string(faults.size()) +
                      (faults.size() == 1 ? " line" : " lines") + " to correct:";
    for (const std::string& f : faults) msg += "\n  " + f;
    throw ImportError(msg);
  }
  if (!marks.empty()) store.storeMarks(marks);
  result.stored = marks.size();
  return result;
}

}  // namespace examserver
