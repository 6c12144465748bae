// saveAns and loadAns on the window, with the view double standing in for WBAns.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "answers/answer_files.h"
#include "answers/exam_record.h"
#include "answers/this_exam.h"
#include "fake_services.h"
#include "form_state.h"
#include "paper/end_time.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

class AnswerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    form().FormCreate();
    ASSERT_FALSE(form().WorkDir.empty());
    SetEditText(form().EditLogname, "s01");
    twoView(true);
  }
  TForm1& form() { return *f.form; }
  FakeBrowserView& ans() { return f.view("WBAns"); }
  void twoView(bool on) {
    form().Splitter1->setVisible(on);
    form().PanelDraw->setVisible(false);
  }
  Text file(const Text& number, bool textForm = false) {
    return AnswerFileName(form().WorkDir, "s01", number, textForm);
  }
  // Answer files in the work folder, by name.
  QStringList answerFiles() {
    return QDir(QString::fromStdString(Utf8FromGbk(form().WorkDir)))
        .entryList({"~tmp*"}, QDir::Files);
  }
  bool load(const Text& number, const Text& part, Text& saved) {
    SetEditText(form().EditNo, number);
    return form().loadAns(part, saved);
  }

  FakeForm f;
};

TEST_F(AnswerFiles, TwoViewSavesTheBodyAndLoadsItBack) {
  const Text body =
      "<P>1. <INPUT type=radio CHECKED name=c2 value=B>B</P>\r\n<P><INPUT type=text value=abc "
      "name=c3></P>";
  ans().document = "<html><head></head><body>" + body + "</body></html>";
  PageOf(form()).CurrentQuestionId = "3";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("3")), body + "\r\n");
  EXPECT_FALSE(FileExists(file("3", true))) << "the text form only in text-paper mode";

  ans().document = "<p>another page</p>";
  const size_t loadsBefore = ans().loads.size();
  Text saved = "stale";
  ASSERT_TRUE(load("3", "<p>the page's own answer part</p>", saved));
  EXPECT_EQ(saved, body + "\r\n");
  ASSERT_EQ(ans().loads.size(), loadsBefore + 1);
  EXPECT_EQ(ans().loads.back(), saved);
}

TEST_F(AnswerFiles, TwoViewAttachmentForm) {
  ans().document = Gbk("<body>说明<INPUT type=file name=c2><INPUT value=x name=y></body>");
  PageOf(form()).CurrentQuestionId = "4";
  form().saveAns();
  // The form's line for the submission, then the page for the next visit.
  EXPECT_EQ(LoadTextFile(file("4")),
            Gbk("说明<input type=file name=c2 上传附件=x\r\n<!--upload page-->\r\n"
                "说明<INPUT type=file name=c2><INPUT value=x name=y>\r\n"));
}

TEST_F(AnswerFiles, AnAnswerFolderThatWentAwayIsNotMadeAgainEmpty) {
  SessionOf(form()).ExamRunning = true;
  ans().document = "<body>one</body>";
  PageOf(form()).CurrentQuestionId = "1";
  form().saveAns();
  const QString folder = QString::fromStdString(Utf8FromGbk(form().WorkDir));
  QString away = folder;
  while (away.endsWith('/')) away.chop(1);
  away += ".away";
  ASSERT_TRUE(QDir().rename(folder, away));

  // Saving fails, and says so, instead of starting a folder that holds this page alone.
  ans().document = "<body>two</body>";
  PageOf(form()).CurrentQuestionId = "2";
  EXPECT_THROW(form().saveAns(), FileError);
  Text saved;
  EXPECT_FALSE(load("2", "<p>fresh</p>", saved));
  EXPECT_FALSE(FolderExists(form().WorkDir));

  // Back again: what it held is there, and saving goes on.
  ASSERT_TRUE(QDir().rename(away, folder));
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("1")), "one\r\n");
  EXPECT_EQ(LoadTextFile(file("2")), "two\r\n");

  // Before the examination runs the folder is made as ever.
  SessionOf(form()).ExamRunning = false;
  ASSERT_TRUE(QDir().rename(folder, away));
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("2")), "two\r\n");
  QDir(away).removeRecursively();
}

// The answer folder's record of the examination keeps the end the countdown keeps to: the
// paper's one reading of its end time, markers before or after included; where the countdown
// keeps none, the record has none either and the last 200 minutes count.
TEST_F(AnswerFiles, TheRecordKeepsTheEndTheCountdownKeepsTo) {
  struct Case {
    const char* endTime;
    const char* clock;  // the record's end, "hh:nn"; empty: no record made
  };
  const Case cases[] = {
      {" 11:30", "11:30"},
      {"AM 9:30", "09:30"},
      {"PM 10:30", "22:30"},
      {"0:30 AM", "00:30"},
      {" 9:30:15", "09:30"},
      {"009:30", "09:30"},
      {"x", ""},
      {" 25:30", ""},
      {"11:30x", ""},
  };
  SessionOf(form()).ExamRunning = true;
  SessionOf(form()).LoginDept = "101";
  const Text record = ExamRecordPath(form().WorkDir, "s01");
  for (const Case& c : cases) {
    QFile::remove(QString::fromStdString(Utf8FromGbk(record)));
    form().EndTime = c.endTime;
    ThisExamSince(form());
    ExamRecord stored;
    const bool made = FileExists(record) && ReadExamRecord(LoadTextFile(record), stored);
    EXPECT_EQ(made ? stored.end.substr(11) : Text(), c.clock) << c.endTime;
    EXPECT_EQ(made, CountdownEndOfDay(c.endTime).has_value()) << c.endTime;
  }
}

TEST_F(AnswerFiles, SameFileForS0Question13AndS01Question3) {
  ans().document = "<body>first</body>";
  SetEditText(form().EditLogname, "s0");
  PageOf(form()).CurrentQuestionId = "13";
  form().saveAns();
  ans().document = "<body>second</body>";
  SetEditText(form().EditLogname, "s01");
  PageOf(form()).CurrentQuestionId = "3";
  form().saveAns();
  EXPECT_EQ(answerFiles(), QStringList{"~tmps013.itxt"});
  EXPECT_EQ(LoadTextFile(JoinPath(form().WorkDir, "~tmps013.itxt")), "second\r\n");
}

TEST_F(AnswerFiles, TextPaperMode) {
  form().TextPaperMode = true;
  struct Case {
    const char* what;
    Text body;
    Text text;
  } cases[] = {
      {"ticked radio button",
       "<INPUT type=radio name=c2 value=A>A<INPUT type=radio CHECKED name=c2 value=B>B",
       "c2=C2B \r\n"},
      {"ticked check boxes",
       "<INPUT type=checkbox CHECKED name=c2 value=A><INPUT type=checkbox name=c2 value=B>"
       "<INPUT type=checkbox CHECKED name=c2 value=C>",
       "c2=C2A C2C \r\n"},
      {"nothing ticked", "<INPUT type=radio name=c2 value=A>", "c2=\r\n"},
      {"no input: the visible text", "<P>my <B>own</B> answer</P>", "my own answer\r\n"},
  };
  int n = 1;
  for (const Case& c : cases) {
    ans().document = "<body>" + c.body + "</body>";
    PageOf(form()).CurrentQuestionId = IntText(n);
    form().saveAns();
    EXPECT_EQ(LoadTextFile(file(IntText(n), true)), c.text) << c.what;
    EXPECT_EQ(LoadTextFile(file(IntText(n))), c.body + "\r\n") << c.what;
    ++n;
  }
}

TEST_F(AnswerFiles, SingleViewSavesTheAnswerElement) {
  twoView(false);
  ans().document = "<p>question</p><div id=answer>typed <b>text</b></div><p>after</p>";
  PageOf(form()).CurrentQuestionId = "5";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("5")), "typed <b>text</b>\r\n");

  ans().document = "<p>elsewhere</p>";
  Text saved;
  ASSERT_TRUE(load("5", "<p>question</p><div id=answer>page text</div>", saved));
  EXPECT_EQ(saved, "typed <b>text</b>\r\n");
  // The saved answer in place of what the page's element holds, not in front of it.
  EXPECT_EQ(ans().loads.back(), "<p>question</p><div id=answer>page text</div>");
  EXPECT_EQ(ans().document, "<p>question</p><div id=answer>typed <b>text</b></div>");
}

TEST_F(AnswerFiles, SingleViewWithoutAnswerElementOrUnreadableViewKeepsTheFile) {
  twoView(false);
  ans().document = "<div id=answer>kept before</div>";
  PageOf(form()).CurrentQuestionId = "6";
  form().saveAns();
  ASSERT_EQ(LoadTextFile(file("6")), "kept before\r\n");

  // A page without an answer element (the text before question 1) has nothing to save.
  ans().document = "<p>no answer element</p>";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("6")), "kept before\r\n");
  Text saved = "x";
  EXPECT_TRUE(load("6", "<div id=answer></div>", saved));
  EXPECT_EQ(saved, "kept before\r\n");
  // Where nothing was saved yet it still leaves the empty file of a page visited.
  ans().document = "<p>no answer element</p>";
  PageOf(form()).CurrentQuestionId = "16";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(file("16")), "");
  PageOf(form()).CurrentQuestionId = "6";

  ans().document = "<div id=answer>again</div>";
  form().saveAns();
  ans().failReads = true;
  EXPECT_THROW(form().saveAns(), BrowserError);
  EXPECT_EQ(LoadTextFile(file("6")), "again\r\n") << "the answer saved before stays";
}

TEST_F(AnswerFiles, NoPageYetOrABadNumber) {
  ans().document = "<body>x</body>";
  PageOf(form()).CurrentQuestionId.clear();
  form().saveAns();
  EXPECT_TRUE(answerFiles().isEmpty());
  EXPECT_TRUE(f.dialogs->messages.empty());

  PageOf(form()).CurrentQuestionId = "3a";
  form().saveAns();
  EXPECT_EQ(f.dialogs->messages, std::vector<Text>{"ErrorAns"});
  EXPECT_EQ(form().page().CurrentQuestionId, "1");
  EXPECT_TRUE(answerFiles().isEmpty());
}

TEST_F(AnswerFiles, AnUnwritableFolderStopsTheCaller) {
  ans().document = "<body>x</body>";
  PageOf(form()).CurrentQuestionId = "2";
  form().WorkDir = JoinPath(JoinPath(f.documents, "missing"), "temp");  // its parent does not exist
  EXPECT_THROW(form().saveAns(), FileError);
  // A login name that would lead out of the folder is no file name either.
  form().WorkDir = JoinPath(f.documents, "temp");
  SetEditText(form().EditLogname, "../s01");
  EXPECT_THROW(form().saveAns(), FileError);
  Text saved;
  EXPECT_FALSE(load("2", "", saved));
}

TEST_F(AnswerFiles, LoadOnlyFilesOfTheLast200Minutes) {
  ans().document = "<body>recent</body>";
  PageOf(form()).CurrentQuestionId = "7";
  form().saveAns();
  const QDateTime written = QDateTime::currentDateTime();
  Text saved;
  f.clock->current = written.addSecs(199 * 60);
  EXPECT_TRUE(load("7", "", saved));
  EXPECT_EQ(saved, "recent\r\n");
  f.clock->current = written.addSecs(201 * 60);
  const size_t loads = ans().loads.size();
  EXPECT_FALSE(load("7", "", saved));
  EXPECT_EQ(saved, "");
  EXPECT_EQ(ans().loads.size(), loads) << "WBAns is left alone";
}

TEST_F(AnswerFiles, MissingOrEmptyFilesAreNotLoaded) {
  Text saved = "x";
  EXPECT_FALSE(load("9", "<p>part</p>", saved));
  EXPECT_EQ(saved, "");
  SaveTextFile(file("9"), "");
  EXPECT_FALSE(load("9", "<p>part</p>", saved));
  EXPECT_FALSE(load("", "<p>part</p>", saved));
  EXPECT_TRUE(ans().loads.empty());
}

}  // namespace

}  // namespace exam
