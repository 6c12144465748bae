// A long examination on the real engine: its answers come back however old, an earlier
// examination's do not.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "answers/exam_record.h"
#include "candidate.h"

namespace exam {

namespace {

using namespace roads;

// The examination's record in the answer folder tells its answers from an earlier one's.
class LongExamination : public Roads {
 protected:
  void SetUp() override {
    start = QDateTime::currentDateTime();
    ff.clock->current = start;
    Roads::SetUp();
    c.form().EndTime = " " + start.addSecs(5 * 3600).toString("HH:mm").toStdString();
  }
  Text paper() {
    Text p;
    for (int n = 1; n <= 3; ++n)
      p += "<!--NewQuestion ID=" + IntText(n) + " doc_no=" + IntText(100 + n) + "--><p>Q</p>" +
           kSep + "<input name=a" + IntText(n) + " id=a>\r\n";
    return p;
  }
  void setWritten(const Text& path, const QDateTime& when) {
    QFile file(QStringFromGbk(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
  }
  QDateTime start;
};

TEST_F(LongExamination, AnswersComeBackHoweverOld) {
  // Left by an earlier examination: its answer to question 3, written five hours before.
  SaveTextFile(c.path("3"), "<INPUT name=a3 id=a value=earlier>");
  setWritten(c.path("3"), start.addSecs(-5 * 3600));
  c.open(paper(), true);
  c.selectAllAndType("#a", "first hour");
  c.go("2");
  c.selectAllAndType("#a", "second page");
  c.go("3");
  EXPECT_EQ(c.eval("document.getElementById('a').value"), "") << "an earlier examination's answer";
  c.go("2");

  // Four hours and ten minutes later (or a clock stepped forward) the answers are there.
  ff.clock->current = start.addSecs(250 * 60);
  c.go("1");
  EXPECT_EQ(c.eval("document.getElementById('a').value"), "first hour");
  c.go("2");
  EXPECT_NE(TextPos("value=\"first hour\"", c.file("1")), 0) << c.file("1");

  // Started again late in the examination, in the same folder.
  FakeForm again(FakeForm::Views::Real);
  again.clock->current = start.addSecs(260 * 60);
  Candidate c2(again);
  ASSERT_NO_FATAL_FAILURE(c2.start());
  c2.form().WorkDir = c.form().WorkDir;
  c2.form().EndTime = c.form().EndTime;
  c2.open(paper(), true);
  EXPECT_EQ(c2.eval("document.getElementById('a').value"), "first hour");
  c2.go("2");
  EXPECT_EQ(c2.eval("document.getElementById('a').value"), "second page");
  c2.go("3");
  EXPECT_EQ(c2.eval("document.getElementById('a').value"), "");
}

TEST_F(LongExamination, AClockSetBackKeepsWhatIsSavedFromThen) {
  c.open(paper(), true);
  c.go("2");
  // Set back five hours, behind the record's start.
  ff.clock->current = start.addSecs(-5 * 3600);
  c.go("1");
  c.selectAllAndType("#a", "after the step");
  c.go("2");
  setWritten(c.path("1"), ff.clock->current);
  c.go("1");
  EXPECT_EQ(c.eval("document.getElementById('a').value"), "after the step");
}

TEST_F(LongExamination, ARecordOfAnotherExaminationHidesItsAnswers) {
  struct Case {
    const char* what;
    std::function<void(ExamRecord&)> change;
    int minutesAgo;
    bool shown;
  } cases[] = {
      {"this examination, written hours ago", [](ExamRecord&) {}, 300, true},
      {"another examination's, written minutes ago", [](ExamRecord& r) { r.exam = "8"; }, 10,
       false},
      {"another day's sitting of this examination",
       [](ExamRecord& r) { r.end = "2001-01-01 11:30"; }, 10, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The record this examination makes, as the change leaves it.
    c.open(paper(), true);
    const Text recordPath = ExamRecordPath(c.form().WorkDir, "e01");
    ExamRecord record;
    ASSERT_TRUE(ReadExamRecord(LoadTextFile(recordPath), record));
    record.since = start.addSecs(-400 * 60).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    k.change(record);
    SaveTextFile(recordPath, ExamRecordText(record));
    SaveTextFile(c.path("2"), "<INPUT name=a2 id=a value=kept>");
    setWritten(c.path("2"), start.addSecs(-60 * k.minutesAgo));
    c.go("2");
    EXPECT_EQ(c.eval("document.getElementById('a').value"), k.shown ? "kept" : "");
    c.go("1");
    QFile::remove(QStringFromGbk(c.path("2")));
    QFile::remove(QStringFromGbk(recordPath));
  }
}

}  // namespace

}  // namespace exam
