// The log of a whole examination on the real window, engine and exam-server: every event
// that matters is in it, one line each, and the password is not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "app/exam_log.h"
#include "e2e_support.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "submit/records.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

class ExamLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    bool opened = false;
    ASSERT_TRUE(ShowTheWindow(f, [&] {
      f.Timer2->stop();
      // As the program does: beside the answer folder, else beside exam.ini.
      opened = examlog::Open({qtPath(FolderOf(f.WorkDir)), qtPath(f.ExeDir)});
    }));
    ASSERT_TRUE(opened);
  }
  void TearDown() override { examlog::Uninstall(); }

  static QString qtPath(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }

  QString log() {
    QFile file(examlog::Path());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << examlog::Path().toStdString();
    return QString::fromUtf8(file.readAll());
  }
  // The first line that holds every one of the pieces, or empty.
  QString lineWith(const QString& log, const QStringList& pieces) {
    for (const QString& line : log.split('\n')) {
      bool all = true;
      for (const QString& piece : pieces) all = all && line.contains(piece);
      if (all) return line;
    }
    return {};
  }

  void login(const Text& user, const Text& password, const Text& database = "zododi") {
    SetEditText(f.EditServerIP, server.host());
    SetEditText(f.EditLogname, user);
    SetEditText(f.EditPwd, password);
    SetEditText(f.EditDB, database);
    f.ButtonLoginClick();
  }

  // First, as in the program: the engine starts with the first view, and what it says at
  // start goes to the log.
  struct InstallLog {
    InstallLog() { examlog::Install(); }
  } installLog;
  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

TEST_F(ExamLog, AWholeExaminationIsInTheLogAndThePasswordIsNot) {
  f.WaitPassMs = 40;  // the refused login waits all its passes
  login("demo01", "pass01", "wrongdb");
  ASSERT_FALSE(f.session().ExamRunning);
  f.WaitPassMs = 500;
  login("demo01", "pass01");
  ASSERT_EQ(f.Panelloginmsg->caption(), "loginsuccess");

  // Pages of every kind, the MIME page through the converter among them, and a file
  // attached, which goes in by the multipart road.
  for (const char* n : {"2", "4", "5", "7"}) GoTo(f, n);
  ASSERT_NO_FATAL_FAILURE(AttachWork(f, ff.documents));
  for (const char* n : {"9", "10"}) GoTo(f, n);
  ASSERT_TRUE(FileExists(JoinPath(JoinPath(f.WorkDir, "1209"), "1209.htm")));

  // A save that fails: a folder stands where the answer file of page 10 goes.
  const Text blocked = AnswerFilePath(f.WorkDir, "demo01", 10, f.TextPaperMode);
  std::filesystem::remove(NativePath(blocked));
  std::filesystem::create_directory(NativePath(blocked));
  f.Timer2->setInterval(1);
  f.Timer2->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ff.dialogs->errors.empty(); }, 5000));
  f.Timer2->stop();
  std::filesystem::remove(NativePath(blocked));
  HandInOf(f).SubmitPending = false;
  CountdownOf(f).MinutesLeft = 100;

  ff.dialogs->answers = {true};
  bool waitShownAtEnd = true;
  ff.dialogs->onMessage = [&](const Text& text) {
    if (TextPos(G("考试结束！"), text) == 1) waitShownAtEnd = Shown(f.PanelWait);
  };
  f.BitSubmitClick();
  // The server's receipt on the line below.
  const Text end = ff.dialogs->messages.back();
  ASSERT_EQ(TextPos(G("考试结束！\r\n交卷回执："), end), 1) << Utf8FromGbk(end);
  const QString receipt =
      QString::fromStdString(end.substr(G("考试结束！\r\n交卷回执：").size(), 9));
  // The end box stands alone: the wait and its animation are over.
  EXPECT_FALSE(waitShownAtEnd);
  // The converter's folders went with the answer files.
  EXPECT_FALSE(FolderExists(JoinPath(f.WorkDir, "1209")));

  const QString text = log();
  EXPECT_EQ(QFileInfo(examlog::Path()).absolutePath(),
            QFileInfo(qtPath(ff.documents)).absoluteFilePath());
  struct Event {
    const char* what;
    QStringList pieces;
  } events[] = {
      {"the engine's start-up", {"qt.webenginecontext"}},
      {"a refused login", {"exam.login", "login attempt", "demo01", "wrongdb"}},
      {"its reason", {"exam.login", "login refused", QString::fromUtf8("数据库“wrongdb”不存在")}},
      {"the login attempt", {"exam.login", "login attempt", "demo01", "zododi"}},
      {"the login accepted", {"exam.login", "login accepted", "101"}},
      {"the login result", {"exam.login", "login result: loginsuccess"}},
      {"the paper", {"exam.login", "paper:", "bytes,", "questions"}},
      {"the converter's notes", {"exam.child", "msgview"}},
      {"the save failure", {"exam.app", "error:", "~tmpdemo0110.itxt"}},
      {"the hand-in", {"exam.submit", "hand-in attempt starts"}},
      {"its batches", {"exam.submit", "batch of", "bytes of records", "bytes of attachments"}},
      {"its result", {"exam.submit", "hand-in attempt accepted", "batches", " ms"}},
      {"its receipt", {"exam.submit", "hand-in receipt " + receipt, "answers held by the server"}},
  };
  for (const Event& e : events) EXPECT_FALSE(lineWith(text, e.pieces).isEmpty()) << e.what;
  // The paper's size and count are the paper's.
  const QString paper = lineWith(text, {"paper:"});
  EXPECT_TRUE(paper.contains(QString::number(f.PaperHtml.size()) + " bytes, 10 questions"))
      << paper.toStdString();
  // Whatever else went in, the password did not, in any of the forms URLs carry it.
  EXPECT_FALSE(text.contains("pass01")) << text.toStdString();
  EXPECT_FALSE(text.contains("pass%30%31"));
}

}  // namespace

}  // namespace exam
