// The answer key, automatic and hand marks, marks back from the marking table, and the grade
// book: on each storage, through the real server where candidates are involved.
#include <gtest/gtest.h>

#include <algorithm>

#include "gbk.h"
#include "report/answer_key.h"
#include "report/csv_records.h"
#include "report/export_text.h"
#include "report/grades.h"
#include "report/import_marks.h"
#include "report/marks.h"
#include "report/report.h"
#include "room.h"
#include "server_fixture.h"

using namespace examtest;
namespace fs = std::filesystem;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK

// A two-view paper of every kind the key marks (UTF-8 here, GBK when stored).
std::string MarkingPaper() {
  struct Q {
    int doc;
    std::string answerPart;
  } qs[] = {
      {2001, "◎A 北京<br>\r\n◎B 上海<br>\r\n◎C 广州<br>\r\n"},
      {2002, "□A 长江<br>\r\n□B 黄河<br>\r\n□C 珠江<br>\r\n□D 淮河<br>\r\n"},
      {2003, "<input type=text name=c2 size=20>"},
      {2004, "（1）<input type=text name=c2a>（2）<input type=text name=c2b>"},
      {2005, "<textarea name=c2 rows=4></textarea><input type=hidden name=kind value=essay>"},
      {2006, "□A 春<br>\r\n□B 夏<br>\r\n□C 秋<br>\r\n□D 冬<br>\r\n"},
      {2007, "选择文件：<input type=file name=c2 id=f><input type=text name=c2path>"},
  };
  std::string p = "<html><body>\r\n<!--endtime 11:30-->\r\n";
  int n = 0;
  for (const Q& q : qs) {
    ++n;
    p += "<!--NewQuestion ID=" + std::to_string(n) + " doc_no=" + std::to_string(q.doc) +
         "-->\r\n<p>第" + std::to_string(n) + "题：请作答，这里是题目的文字。</p>\r\n※※※※※※\r\n" +
         q.answerPart + "\r\n";
  }
  p += "</body></html>\r\n";
  while (p.size() < 1400) p += "<!-- 填充 -->\r\n";
  return Gbk(p);
}

// Question 3's accepted texts are found nowhere else: the test for the served paper looks
// for them.
const char* kKey =
    "\xEF\xBB\xBF题号,答案,分值,规则\n"
    "1,B,2\n"
    "2,A C,4\n"
    "3,钥匙专用甲|钥匙专用乙,3\n"
    "4(1),钥匙专用丙,1\n"
    "4(2),钥匙专用丁,1.5\n"
    "6,A C,4,部分\n"
    "7,,5\n";

std::string Radio(const std::string& value, bool checked) {
  return "<INPUT type=radio name=c2 value=\"" + value + "\"" + (checked ? " CHECKED" : "") + ">";
}
std::string Box(const std::string& value, bool checked) {
  return "<INPUT type=checkbox name=c2 value=\"" + value + "\"" + (checked ? " CHECKED" : "") + ">";
}

examserver::StoredAnswer TextAnswer(const std::string& utf8) {
  examserver::StoredAnswer a;
  a.kind = "text";
  a.answer = Gbk(utf8);
  return a;
}

class MarkingStore : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    location = NewStorage(GetParam(), dir);
    store = examserver::OpenStore(location);
    WriteFile(dir / "p.htm", MarkingPaper());
    examserver::ImportPaper(*store, dir / "p.htm", "zododi", "c101");
    WriteFile(dir / "key.csv", kKey);
    examserver::ImportAnswerKey(*store, dir / "key.csv", "zododi", "c101");
    paper = examserver::CheckPaper(MarkingPaper());
  }
  void TearDown() override {
    store.reset();
    fs::remove_all(dir);
  }
  const examserver::PaperQuestion& question(int n) const { return paper.questions.at(n - 1); }

  fs::path dir;
  std::string location;
  std::unique_ptr<examserver::Store> store;
  examserver::PaperReport paper;
};

TEST_P(MarkingStore, TheKeyMarksEachKindOfQuestionByItsRule) {
  struct Case {
    const char* what;
    int question;
    std::optional<std::string> answer;  // nullopt: nothing stored for the question
    std::string label;
    std::optional<double> mark;
    const char* how;
    const char* state;
  } cases[] = {
      {"single, right", 1, Radio("A 北京", false) + Radio("B 上海", true), "1", 2, "自动",
       "已作答"},
      {"single, wrong", 1, Radio("A 北京", true) + Radio("B 上海", false), "1", 0, "自动",
       "已作答"},
      {"single, nothing ticked: a blank answer", 1, Radio("A 北京", false) + Radio("B 上海", false),
       "1", 0, "自动", "空白"},
      {"single, unanswered", 1, std::nullopt, "1", 0, "自动", "未作答"},
      {"multiple all or nothing, right", 2, Box("A 长江", true) + Box("C 珠江", true), "2", 4,
       "自动", "已作答"},
      {"multiple all or nothing, one right of two", 2, Box("A 长江", true), "2", 0, "自动",
       "已作答"},
      {"multiple all or nothing, one too many", 2,
       Box("A 长江", true) + Box("B 黄河", true) + Box("C 珠江", true), "2", 0, "自动", "已作答"},
      {"multiple partial, right", 6, Box("A 春", true) + Box("C 秋", true), "6", 4, "自动",
       "已作答"},
      {"multiple partial, one right of two", 6, Box("A 春", true), "6", 2, "自动", "已作答"},
      {"multiple partial, two right and one wrong", 6,
       Box("A 春", true) + Box("B 夏", true) + Box("C 秋", true), "6", 2, "自动", "已作答"},
      {"multiple partial, one right and one wrong: not below 0", 6,
       Box("A 春", true) + Box("B 夏", true) + Box("D 冬", true), "6", 0, "自动", "已作答"},
      {"fill-in, the first accepted text", 3, "<INPUT type=text name=c2 value=钥匙专用甲>", "3", 3,
       "自动", "已作答"},
      {"fill-in, another accepted text with blanks around", 3,
       "<INPUT type=text name=c2 value=\"  钥匙专用乙 \">", "3", 3, "自动", "已作答"},
      {"fill-in, a text not accepted", 3, "<INPUT type=text name=c2 value=钥匙专用>", "3", 0,
       "自动", "已作答"},
      {"fill-in, left empty", 3, "<INPUT type=text name=c2 value=\"\">", "3", 0, "自动", "空白"},
      {"two fields, the first right", 4,
       "（1）<INPUT type=text name=c2a value=钥匙专用丙>（2）<INPUT type=text name=c2b value=错>",
       "4(1)", 1, "自动", "已作答"},
      {"two fields, the second wrong", 4,
       "（1）<INPUT type=text name=c2a value=钥匙专用丙>（2）<INPUT type=text name=c2b value=错>",
       "4(2)", 0, "自动", "已作答"},
      {"two fields, the second right, the first empty", 4,
       "（1）<INPUT type=text name=c2a>（2）<INPUT type=text name=c2b value=钥匙专用丁>", "4(2)",
       1.5, "自动", "已作答"},
      {"two fields, the first empty", 4,
       "（1）<INPUT type=text name=c2a>（2）<INPUT type=text name=c2b value=钥匙专用丁>", "4(1)", 0,
       "自动", "空白"},
      {"two fields, a plain text answer that cannot be told apart: left to a person", 4,
       "钥匙专用丙 钥匙专用丁", "4(1)", std::nullopt, "未评", "已作答"},
      {"a question the key lacks", 5, "<TEXTAREA name=c2>我的看法</TEXTAREA>", "5", std::nullopt,
       "未评", "已作答"},
      {"a question keyed with points only", 7, "<INPUT type=text name=c2path value=C:\\a.doc>", "7",
       std::nullopt, "未评", "已作答"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    examserver::ExamMarking marking(*store, "zododi", "c101", &paper);
    marking.startCandidate("u01", "张三");
    examserver::AnswerSummary summary;
    if (c.answer) summary = examserver::SummarizeAnswer(TextAnswer(*c.answer));
    auto units = marking.mark("u01", &question(c.question), summary);
    auto u = std::find_if(units.begin(), units.end(),
                          [&](const examserver::MarkedUnit& m) { return m.label == c.label; });
    ASSERT_NE(u, units.end());
    EXPECT_EQ(u->mark, c.mark);
    EXPECT_STREQ(examserver::MarkHowText(u->how), c.how);
    EXPECT_EQ(u->state, c.state);
  }
}

TEST_P(MarkingStore, AHandMarkWinsAndTheNewestCounts) {
  store->storeMarks({{"zododi", "c101", "u01", "1", "1", "first.csv", "2027-01-01 10:00:00"},
                     {"zododi", "c101", "u01", "5", "7", "first.csv", "2027-01-01 10:00:00"}});
  store->storeMarks({{"zododi", "c101", "u01", "1", "0.5", "second.csv", "2027-01-01 11:00:00"},
                     {"zododi", "c102", "u01", "5", "9", "other.csv", "2027-01-01 11:00:00"}});
  examserver::ExamMarking marking(*store, "zododi", "c101", &paper);
  marking.startCandidate("u01", "张三");
  auto right = examserver::SummarizeAnswer(TextAnswer(Radio("B 上海", true)));
  auto one = marking.mark("u01", &question(1), right).at(0);
  EXPECT_EQ(one.automatic, 2.0);
  EXPECT_EQ(one.mark, 0.5);  // the hand mark, from the newer import
  EXPECT_EQ(one.how, examserver::MarkHow::Hand);
  EXPECT_NE(one.handSource.find("second.csv"), std::string::npos);
  auto five = marking.mark("u01", &question(5), {}).at(0);
  EXPECT_EQ(five.mark, 7.0);  // not the other examination's 9
  EXPECT_EQ(marking.current().total, 7.5);
  EXPECT_EQ(marking.current().unmarked, 0);
}

TEST_P(MarkingStore, TheGradeBookKeepsWhatLooksLikeAFormulaAsText) {
  examserver::ExamMarking marking(*store, "zododi", "c101", &paper);
  marking.startCandidate("@u1", "-张三");
  marking.mark("@u1", &question(1), examserver::SummarizeAnswer(TextAnswer(Radio("B 上海", true))));
  marking.startCandidate("u2", "=HYPERLINK(\"x\")");
  examserver::WriteGrades(marking, dir);
  std::string csv = ReadFile(dir / "grades.csv");
  EXPECT_NE(csv.find("\r\n'@u1,'-张三,2,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\nu2,\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
  // In the workbook the cells are strings already: written as they are.
  std::string xlsx = ReadFile(dir / "grades.xlsx");
  EXPECT_EQ(xlsx.substr(0, 2), "PK");
}

TEST(AnswerKeyCheck, NamesEveryFaultWithItsLine) {
  examserver::PaperReport paper = examserver::CheckPaper(MarkingPaper());
  struct Case {
    const char* what;
    std::string row;
    std::string fault;  // empty: accepted
  } cases[] = {
      {"a question the paper lacks", "9,A,1", "the paper has no question 9"},
      {"an option the question does not offer", "1,D,2",
       "question 1 does not offer the option \"D\" (it offers A, B, C)"},
      {"no points", "1,B,", "question 1 has no points"},
      {"points that are no number", "1,B,two", "question 1 has no points"},
      {"two right options for a single choice", "1,A B,2", "is a single choice"},
      {"an unknown rule", "2,A C,4,half", "rule \"half\""},
      {"a question with two fields keyed as one", "4,x,2", "key each of them, 4(1) to 4(2)"},
      {"a field the question lacks", "4(3),x,2", "has no field 4(3)"},
      {"an attachment question with an answer", "7,x,2", "mark it by hand"},
      {"no question number", "x,A,1", "is no question number"},
      {"letters run together", "2,AC,4", ""},
      {"letters in lower case", "2,a c,4", ""},
      {"a question number as the grade book writes it", "第4题(2),x,1", ""},
      {"points only: marked by hand", "5,,10", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = examserver::CheckAnswerKey("题号,答案,分值,规则\n# comment\n" + c.row + "\n", "k.csv",
                                        paper);
    if (c.fault.empty()) {
      EXPECT_TRUE(r.faults.empty()) << r.faults.at(0);
      EXPECT_EQ(r.key.rows.size(), 1u);
      continue;
    }
    ASSERT_EQ(r.faults.size(), 1u) << (r.faults.empty() ? "" : r.faults[1]);
    EXPECT_NE(r.faults[0].find("k.csv:3: "), std::string::npos) << r.faults[0];
    EXPECT_NE(r.faults[0].find(c.fault), std::string::npos) << r.faults[0];
  }
  auto twice = examserver::CheckAnswerKey("1,B,2\n1,C,2\n", "k.csv", paper);
  ASSERT_EQ(twice.faults.size(), 1u);
  EXPECT_NE(twice.faults[0].find("k.csv:2: question 1 is already on line 1"), std::string::npos);
  for (const char* written : {"2,AC,4\n", "2,a、c,4\n", "2,\"A,C\",4\n"}) {
    auto letters = examserver::CheckAnswerKey(written, "k.csv", paper);
    EXPECT_EQ(letters.key.rows.at(0).options, (std::set<std::string>{"A", "C"})) << written;
  }
}

TEST(AnswerKeyCheck, TheCommandsCheckAndRefuseAFaultyKey) {
  auto dir = MakeTempDir();
  WriteFile(dir / "p.htm", MarkingPaper());
  WriteFile(dir / "good.csv", kKey);
  WriteFile(dir / "bad.csv", "1,D,2\n9,A,1\n2,A C\n");
  auto run = [](const std::string& args) {
    std::string cmd = std::string(EXAM_SERVER_BIN) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int st = pclose(p);
    return std::make_pair(WEXITSTATUS(st), out);
  };
  std::string paper = (dir / "p.htm").string(), data = (dir / "d.db").string();
  auto [okStatus, ok] = run("check-paper --key " + (dir / "good.csv").string() + " " + paper);
  EXPECT_EQ(okStatus, 0) << ok;
  EXPECT_NE(ok.find("not in the key, marked by hand: question 5"), std::string::npos) << ok;
  auto [badStatus, bad] = run("check-paper --key " + (dir / "bad.csv").string() + " " + paper);
  EXPECT_EQ(badStatus, 1);
  for (const char* fault :
       {"bad.csv:1: question 1 does not offer the option \"D\"",
        "bad.csv:2: the paper has no question 9", "bad.csv:3: question 2 has no points"})
    EXPECT_NE(bad.find(fault), std::string::npos) << bad;
  auto noPaper = run("import-key --data " + data + " --database zododi --exam c101 " +
                     (dir / "good.csv").string());
  EXPECT_EQ(noPaper.first, 1);  // no such data file yet, and then no paper
  {
    auto store = examserver::OpenStore(data);
    examserver::ImportPaper(*store, dir / "p.htm", "zododi", "c101");
  }
  auto refused = run("import-key --data " + data + " --database zododi --exam c101 " +
                     (dir / "bad.csv").string());
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find("not imported; 3 faults"), std::string::npos) << refused.second;
  EXPECT_FALSE(examserver::OpenStore(data)->answerKey("zododi", "c101"));
  auto stored = run("import-key --data " + data + " --database zododi --exam c101 " +
                    (dir / "good.csv").string());
  EXPECT_EQ(stored.first, 0) << stored.second;
  EXPECT_NE(stored.second.find("6 marked from the key, 1 by hand"), std::string::npos)
      << stored.second;
  EXPECT_TRUE(examserver::OpenStore(data)->answerKey("zododi", "c101"));
  fs::remove_all(dir);
}

// The marking table as records of cells, and back.
std::vector<std::vector<std::string>> Table(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  for (auto& r : examserver::SplitCsvRecords(ReadFile(file).substr(3), file.string()))
    rows.push_back(r.cells);
  return rows;
}
std::string Csv(const std::vector<std::vector<std::string>>& rows) {
  std::string out = "\xEF\xBB\xBF";
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + examserver::CsvField(r[i]);
    out += "\r\n";
  }
  return out;
}
size_t Column(const std::vector<std::string>& head, const std::string& name) {
  return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
}
std::vector<std::string>& Row(std::vector<std::vector<std::string>>& rows, const std::string& user,
                              const std::string& label) {
  for (auto& r : rows)
    if (r.size() > 4 && r[2] == user && r[4] == label) return r;
  throw std::runtime_error("no row " + user + " " + label);
}

class MarkingHttp : public ExamServerHttp {
 protected:
  void SetUp() override {
    ExamServerHttp::SetUp();
    WriteFile(dir / "marking-paper.htm", MarkingPaper());
    examserver::ImportPaper(*store, dir / "marking-paper.htm", "zododi", "c101");
    WriteFile(dir / "key.csv", kKey);
    examserver::ImportAnswerKey(*store, dir / "key.csv", "zododi", "c101");
    PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi");
    ASSERT_NE(
        PostForm(inputUrl(), batch("u01", "pw1",
                                   {{"2001", Radio("B 上海", true)},
                                    {"2002", Box("A 长江", true) + Box("C 珠江", true)},
                                    {"2003", "<INPUT type=text name=c2 value=钥匙专用甲>"},
                                    {"2005", "<TEXTAREA name=c2>=1+2 是我的看法</TEXTAREA>"}}))
            .body.find(kDone),
        std::string::npos);
    ASSERT_NE(PostForm(inputUrl(), batch("u04", "pw4",
                                         {{"2001", Radio("A 北京", true)},
                                          {"2005", "<TEXTAREA name=c2>另一个看法</TEXTAREA>"}}))
                  .body.find(kDone),
              std::string::npos);
    examserver::WriteReports(*store, dir / "out", "");
  }
  std::string batch(const std::string& user, const std::string& pw,
                    const std::vector<std::pair<std::string, std::string>>& answers) {
    std::string b;
    for (auto& [doc, text] : answers)
      b += "c1=" + user + "&c3=" + doc + "&c6=c101&c2=" + FormEscape(Gbk(text)) +
           "&next_record=true&";
    return b + "next_record=true&database=zododi&uid=" + user + "&runid=" + pw;
  }
  fs::path table() const { return dir / "out" / "zododi-c101" / "marking.csv"; }
};

TEST_P(MarkingHttp, NothingOfTheKeyReachesAWorkstation) {
  // u01 handed in while the fixture was set up; a handed-in candidate gets no paper.
  ASSERT_TRUE(store->reopen("zododi", "u01", "test"));
  std::string paper = Get(base + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101").body;
  EXPECT_EQ(paper, MarkingPaper());  // served as imported, byte for byte
  std::string served = paper + PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body +
                       Get(base + "/cgi-bin/loadhtml/zododi/userMsg/u01/pw1").body;
  for (const char* text : {"钥匙专用", "key.csv", "部分"}) {
    EXPECT_EQ(served.find(Gbk(text)), std::string::npos) << text;
    EXPECT_EQ(served.find(text), std::string::npos) << text;
  }
  // The key is what marks the export, so it is there.
  EXPECT_NE(ReadFile(table()).find(",3,2003,填空,已作答,,,钥匙专用甲,"), std::string::npos);
}

TEST_P(MarkingHttp, TheExportWritesMarksHowTheyWereGivenAndTheGradeBook) {
  auto rows = Table(table());
  const auto head = rows[0];
  size_t mark = Column(head, "得分"), how = Column(head, "评分方式"), full = Column(head, "满分");
  ASSERT_LT(full, head.size());
  // Eight units per candidate: question 4's two fields have rows of their own.
  EXPECT_EQ(rows.size(), 1u + 2 * 8);
  struct Case {
    const char *user, *label, *mark, *how, *full;
  } cases[] = {
      {"u01", "1", "2", "自动", "2"},      {"u01", "2", "4", "自动", "4"},
      {"u01", "3", "3", "自动", "3"},      {"u01", "4(1)", "0", "自动", "1"},
      {"u01", "4(2)", "0", "自动", "1.5"}, {"u01", "5", "", "未评", ""},
      {"u01", "7", "", "未评", "5"},       {"u04", "1", "0", "自动", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.label);
    auto& r = Row(rows, c.user, c.label);
    EXPECT_EQ(r[mark], c.mark);
    EXPECT_EQ(r[how], c.how);
    EXPECT_EQ(r[full], c.full);
  }
  EXPECT_EQ(Row(rows, "u01", "4(1)")[Column(head, "作答")], "未作答");
  std::string grades = ReadFile(dir / "out" / "zododi-c101" / "grades.csv");
  EXPECT_EQ(grades.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(grades.find("考生号,姓名,第1题,第2题,第3题,第4题(1),第4题(2),第5题,第6题,第7题,总分,"
                        "未评\r\n"),
            std::string::npos)
      << grades;
  EXPECT_NE(grades.find("\r\nu01,张三,2,4,3,0,0,,0,,9,2\r\n"), std::string::npos) << grades;
  EXPECT_EQ(ReadFile(dir / "out" / "zododi-c101" / "grades.xlsx").substr(0, 2), "PK");
  std::string report = ReadFile(dir / "out" / "zododi-c101" / "u01" / "report.html");
  EXPECT_NE(report.find("总分：<b>9</b>（还有 2 项未评）"), std::string::npos);
  EXPECT_NE(report.find("得分：<b>2</b> / 2（自动）"), std::string::npos);
  std::string index = ReadFile(dir / "out" / "index.html");
  for (const char* part : {"<dt>空白</dt>", "<dt>未作答</dt>", "<dt>已作答</dt>",
                           "第1题（单选） · 正确答案 B", "<svg", "grades.xlsx"})
    EXPECT_NE(index.find(part), std::string::npos) << part;
}

TEST_P(MarkingHttp, MarksComeBackFromTheTableInAnyOrder) {
  auto rows = Table(table());
  const auto head = rows[0];
  size_t mark = Column(head, "得分"), typed = Column(head, "作答文字");
  // Refused as a whole: a mark above the points, a candidate the server does not know.
  auto bad = rows;
  Row(bad, "u01", "1")[mark] = "3";
  Row(bad, "u04", "5")[mark] = "6";
  auto stranger = Row(bad, "u04", "5");
  stranger[2] = "u99";
  bad.push_back(stranger);
  WriteFile(dir / "bad.csv", Csv(bad));
  try {
    examserver::ImportMarks(*store, dir / "bad.csv");
    ADD_FAILURE() << "imported";
  } catch (const examserver::ImportError& e) {
    std::string why = e.what();
    EXPECT_NE(why.find("bad.csv:2: 3 is above the 2 points of question 1 (u01)"), std::string::npos)
        << why;
    EXPECT_NE(why.find("bad.csv:18: no candidate u99 in database zododi"), std::string::npos)
        << why;
  }
  EXPECT_TRUE(store->handMarks("").empty());

  // Rows reversed, two marks given, one automatic mark overruled, one answer text changed.
  auto good = rows;
  std::reverse(good.begin() + 1, good.end());
  Row(good, "u04", "5")[mark] = "6";
  Row(good, "u01", "5")[mark] = "7.5";
  Row(good, "u04", "1")[mark] = "1";
  Row(good, "u01", "3")[typed] = "改过的答案";
  WriteFile(dir / "marked.csv", Csv(good));
  auto r = examserver::ImportMarks(*store, dir / "marked.csv");
  EXPECT_EQ(r.rows, 16u);
  EXPECT_EQ(r.stored, 3u);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("u01 question 3: the answer in the file differs"), std::string::npos);
  auto kept = store->handMarks("zododi");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].source, (dir / "marked.csv").string());
  EXPECT_FALSE(kept[0].at.empty());
  // The same file again changes nothing.
  EXPECT_EQ(examserver::ImportMarks(*store, dir / "marked.csv").stored, 0u);

  examserver::WriteReports(*store, dir / "again", "");
  auto after = Table(dir / "again" / "zododi-c101" / "marking.csv");
  EXPECT_EQ(Row(after, "u04", "5")[mark], "6");
  EXPECT_EQ(Row(after, "u04", "5")[Column(head, "评分方式")], "人工");
  EXPECT_EQ(Row(after, "u04", "1")[mark], "1");            // the hand mark wins over the key's 0
  EXPECT_EQ(Row(after, "u01", "3")[typed], "钥匙专用甲");  // the stored answer stays
  std::string grades = ReadFile(dir / "again" / "zododi-c101" / "grades.csv");
  EXPECT_NE(grades.find("\r\nu01,张三,2,4,3,0,0,7.5,0,,16.5,1\r\n"), std::string::npos) << grades;
  EXPECT_NE(grades.find("\r\nu04,"), std::string::npos);
  std::string report = ReadFile(dir / "again" / "zododi-c101" / "u04" / "report.html");
  EXPECT_NE(report.find("得分：<b>6</b>（人工，"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Storage, MarkingHttp, ::testing::ValuesIn(kStorages), StorageName);

class MarkingTables : public ::testing::TestWithParam<const char*> {};

TEST_P(MarkingTables, TablesOfTheVersionBeforeMarksGainThemAndKeepTheirRows) {
  auto dir = MakeTempDir();
  std::string location = NewStorage(GetParam(), dir);
  examserver::OpenStore(location)->lockAccount("db", "u1", "10.0.0.1");
  OtherConnection(location).exec(
      "DROP TABLE receipts; DROP TABLE hand_in_batches; DROP TABLE posts_after_hand_in; "
      "DROP TABLE hand_marks; DROP TABLE answer_keys; DROP TABLE room_notices; "
      "UPDATE schema_version SET version = 1");
  auto store = examserver::OpenStore(location);
  EXPECT_TRUE(store->isLocked("db", "u1"));
  store->importKey("db", "c1", "1,A,2\n", "k.csv");
  store->storeMarks({{"db", "c1", "u1", "1", "2", "m.csv", "2027-01-01 10:00:00"}});
  EXPECT_EQ(store->answerKey("db", "c1"), "1,A,2\n");
  EXPECT_EQ(store->handMarks("db").size(), 1u);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Storage, MarkingTables, ::testing::ValuesIn(kStorages), StorageName);

INSTANTIATE_TEST_SUITE_P(Storage, MarkingStore, ::testing::ValuesIn(kStorages), StorageName);

}  // namespace
