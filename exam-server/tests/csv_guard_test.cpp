// Both CSV files of an export hold what candidates and administrators typed; none of their
// cells may reach a spreadsheet as a formula, and none may lose what was typed.
#include <gtest/gtest.h>

#include <set>

#include "admin/admin.h"
#include "report/export_text.h"
#include "report/report.h"
#include "server_fixture.h"

using namespace examtest;
namespace fs = std::filesystem;

namespace {

// The cells of a CSV text (RFC 4180 quoting), row by row.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || any) rows.back().push_back(cell);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

bool LooksLikeFormula(const std::string& cell) {
  return !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos;
}

}  // namespace

TEST(CsvGuard, FieldsThatStartAFormulaAreGuardedAndReadBack) {
  struct Case {
    std::string value, field;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"+86 10", "'+86 10"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\rcmd", "\"'\rcmd\""},
      {"=a,b", "\"'=a,b\""},
      {"a=1", "a=1"},  // only the first byte counts
      {"'=1", "'=1"},  // already text to a spreadsheet
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(examserver::CsvField(c.value), c.field) << c.value;
    std::vector<std::vector<std::string>> parsed = ParseCsv(examserver::CsvField(c.value));
    std::string cell = parsed.empty() || parsed[0].empty() ? "" : parsed[0][0];
    EXPECT_EQ(examserver::CsvUnguarded(cell), c.value == "'=1" ? "=1" : c.value) << c.value;
  }
}

// A candidate whose every typed and imported text starts a formula: database, examination,
// user name, name, document number, answer text, attachment name. Every cell of answers.csv
// and of marking.csv is safe, and every value is still there once the guard is taken off.
TEST(CsvGuard, EveryCellOfBothExportsIsGuarded) {
  fs::path dir = MakeTempDir();
  {
    auto store = examserver::OpenStore((dir / "exam.db").string());
    const std::string db = "-db", exam = "+exam", user = "@SUM(A1)";
    const std::string name = "=HYPERLINK(\"http://x/\",\"点我\")";
    store->importCandidates({{db, user, examserver::HashPassword("pw", 1000), name, exam}});
    std::string paper = SamplePaper("试卷");
    store->importPaper(db, exam, paper, "paper.htm");
    std::vector<examserver::AnswerRecord> records(2);
    records[0].c1 = user;
    records[0].c3 = "1001";
    records[0].c6 = exam;
    records[0].kind = examserver::AnswerRecord::Kind::Text;
    records[0].answer = Gbk("=cmd|' /C calc'!A0 我的答案");
    records[1] = records[0];
    records[1].c3 = "1002";
    records[1].kind = examserver::AnswerRecord::Kind::File;
    records[1].answer = "bytes";
    records[1].fileName = "-calc.exe";
    store->storeBatch(db, user, "form", records, 100, true);

    examserver::ExportAnswers(*store, dir / "out", examserver::ExportFormat::Csv, false, "");
    examserver::WriteReports(*store, dir / "out", "");
    std::string answers = ReadFile(dir / "out" / "answers.csv");
    std::string marking = ReadFile(dir / "out" / (db + "-" + exam) / "marking.csv");
    ASSERT_FALSE(answers.empty());
    ASSERT_FALSE(marking.empty());
    if (marking.rfind("\xEF\xBB\xBF", 0) == 0) marking = marking.substr(3);
    struct File {
      const char* what;
      std::string text;
      std::vector<std::string> planted;
    } files[] = {
        {"answers.csv",
         answers,
         {db, exam, user, name, "=cmd|' /C calc'!A0 我的答案", "-calc.exe"}},
        {"marking.csv", marking, {db, exam, user, name, "=cmd|' /C calc'!A0 我的答案"}},
    };
    for (const File& f : files) {
      SCOPED_TRACE(f.what);
      auto rows = ParseCsv(f.text);
      ASSERT_GE(rows.size(), 2u);
      std::set<std::string> values;
      for (const auto& row : rows)
        for (const std::string& cell : row) {
          EXPECT_FALSE(LooksLikeFormula(cell)) << cell;
          values.insert(examserver::CsvUnguarded(cell));
        }
      for (const std::string& v : f.planted) EXPECT_TRUE(values.count(v)) << v;
    }
  }
  fs::remove_all(dir);
}
