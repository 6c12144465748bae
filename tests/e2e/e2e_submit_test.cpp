// Handing the paper in on the real window and views against the real exam-server with the
// demo's data: what the server stores is what the local answer files held, the files go,
// the examination ends; and a server that is away for a while loses nothing.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "browser/webengine_view.h"
#include "e2e_receipt.h"
#include "e2e_support.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

// The stored answers by doc number, as the window's list writes them.
std::map<Text, StoredAnswer> StoredByDocNo(ExamServer& server, const QString& user) {
  QString error;
  std::map<Text, StoredAnswer> result;
  for (const auto& [docNo, stored] : StoredAnswers(server, user, error))
    result[docNo.toStdString()] = stored;
  return result;
}

class HandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    // Only the ticks the test gives count.
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
  }

  void login(const Text& user, const Text& password) { LogIn(f, server.host(), user, password); }

  void go(const Text& n) { GoTo(f, n); }

  // Answers pages 1 to 6 and 8 to 10 in their own ways; with attach, page 7 gets a file.
  void answerThePaper(bool attach) {
    Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
    go("2");
    Js(f.WBAns, "var c=document.querySelectorAll('input');c[0].click();c[3].click();''");
    go("4");
    Type(f.WBAns, "input[name=c2a]", "Changjiang");
    Js(f.WBAns, "document.querySelector('input[name=c2b]').value='Everest & K2 <peaks>';''");
    go("5");
    Type(f.WBAns, "textarea", "save water");
    Js(f.WBAns, "var t=document.querySelector('textarea');t.value+=' </textarea> & \"more\"';''");
    go("6");
    Js(f.WBAns,
       "document.body.insertAdjacentHTML('beforeend','<p>my favourite book &amp; why</p>');''");
    go("7");
    if (attach) {
      // Mixed case on purpose: the answer file's head is upper-cased before it is read.
      attachment = QString::fromStdString(Utf8FromGbk(ff.documents)) + "/Works/MyWork.Txt";
      QDir().mkpath(QFileInfo(attachment).path());
      QFile file(attachment);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("my work\x00\xff bytes", 15));
      file.close();
      const ChosenFiles files({attachment});
      Click(f.WBAns, "#upfile");
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return Js(f.WBAns, "document.getElementById('c2path').value").contains("MyWork.Txt");
          },
          5000));
    }
    go("8");
    ASSERT_TRUE(Shown(f.PanelDraw));
    f.ImagedrawMouseDown(Qt::LeftButton, 20, 20);
    for (int x = 21; x < 120; x += 5) f.ImagedrawMouseMove(Qt::LeftButton, x, 20 + x / 4);
    f.ImagedrawMouseUp(Qt::LeftButton, 120, 50);
    go("9");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TextPos("<INPUT type=radio", f.WBAns->bodyMarkup()) > 0; }, 10000));
    Click(f.WBAns, "input[type=radio]:nth-of-type(3)");
    go("10");
    // The page's picture stands above its options: a click before it has loaded lands where
    // the first option was before the picture pushed it down.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Js(f.WBAns,
                    "document.images.length>0&&[...document.images].every(i=>i.complete)"
                    "&&document.querySelector('input[type=radio]')?'ready':''") == "ready";
        },
        10000));
    Click(f.WBAns, "input[type=radio]:nth-of-type(1)");
  }

  // The local answer files as they stand, by question number.
  std::map<int, Text> snapshot() {
    std::map<int, Text> files;
    for (int n = 1; n <= 200; ++n) {
      const Text path = AnswerFilePath(f.WorkDir, EditText(f.EditLogname), n, f.TextPaperMode);
      if (FileExists(path)) files[n] = LoadTextFile(path);
    }
    return files;
  }

  // The end box of a hand-in the server gave a receipt for: the one its export carries.
  Text endBox(const QString& user) {
    int rows = 0;
    const QString receipt = ExportedReceipt(server, user, rows);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(receipt.size(), 9) << receipt.toStdString();
    return EndBoxWithReceipt(receipt, static_cast<int>(StoredByDocNo(server, user).size()));
  }

  // The answer files and the examination's record ("~tmp" + login + ".exam").
  int filesLeft() {
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(NativePath(f.WorkDir)))
      left += e.path().filename().string().rfind("~tmp", 0) == 0;
    return left;
  }

  // Every answer file reached the server: its text, or for an upload the attached file.
  void expectStored(const std::map<int, Text>& files, const QString& user) {
    const auto stored = StoredByDocNo(server, user);
    ASSERT_FALSE(files.empty());
    for (const auto& [n, text] : files) {
      const Text docNo = DocNoOf(f.page().DocNoList, n);
      SCOPED_TRACE("question " + std::to_string(n) + " doc " + docNo);
      const auto it = stored.find(docNo);
      ASSERT_NE(it, stored.end());
      Text upper;
      if (AttachmentOf(text, upper) && !attachment.isEmpty()) {
        EXPECT_EQ(it->second.kind, "file");
        QFile file(attachment);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(it->second.bytes(), file.readAll());
        EXPECT_TRUE(it->second.fileName.endsWith("MyWork.Txt"))
            << it->second.fileName.toStdString();
      } else {
        EXPECT_EQ(it->second.kind, "text");
        EXPECT_EQ(it->second.bytes().toStdString(), text);
      }
    }
  }

  ExamServer server;  // stopped and started again on its port by the tests
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
  QString attachment;
};

TEST_F(HandIn, AWholeExaminationIsHandedIn) {
  login("demo01", "pass01");
  // The login's reply has been read: the hidden view holds no renderer until the hand-in.
  auto* hidden = dynamic_cast<WebEngineBrowserView*>(f.wbhttp);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->page()->renderProcessPid(), 0);
  answerThePaper(true);
  go("1");
  f.saveAns();
  const std::map<int, Text> files = snapshot();
  ASSERT_EQ(files.size(), 9u);  // every page but 3
  Text upper;
  ASSERT_TRUE(AttachmentOf(files.at(7), upper)) << files.at(7);

  ff.dialogs->answers = {true};
  f.BitSubmitClick();

  // The box names the one page left unanswered before it asks.
  EXPECT_EQ(ff.dialogs->confirmations,
            std::vector<Text>{G("共 10 题，已答 9 题。\r\n以下题目尚未作答：\r\n第3题。\r\n") +
                              submit_texts::ConfirmSubmit()});
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  EXPECT_EQ(ff.terminated, 1);
  EXPECT_FALSE(f.session().ExamRunning);
  EXPECT_TRUE(f.AllowClose);
  EXPECT_EQ(filesLeft(), 0);
  EXPECT_TRUE(QFile::exists(attachment));
  expectStored(files, "demo01");
  EXPECT_TRUE(ff.dialogs->errors.empty());
}

// The box's question starts the hidden view's renderer for the first batch. A candidate who
// answers on gets it back; the hand-in confirmed later goes whole, its first batch written into
// the page that box's question prepared.
TEST_F(HandIn, TheRendererStartedWhileTheBoxAsksGoesWhenTheCandidateAnswersOn) {
  login("demo01", "pass01");
  auto* hidden = dynamic_cast<WebEngineBrowserView*>(f.wbhttp);
  ASSERT_NE(hidden, nullptr);
  answerThePaper(false);
  go("1");
  qint64 whileAsked = 0;
  ff.dialogs->onConfirm = [&](const Text&) {
    // As long as a candidate takes to read the box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden->page()->renderProcessPid() != 0; }, 10000));
    QTest::qWait(300);
    whileAsked = hidden->page()->renderProcessPid();
  };
  ff.dialogs->answers = {false};
  f.BitSubmitClick();
  EXPECT_NE(whileAsked, 0);
  EXPECT_EQ(hidden->page()->renderProcessPid(), 0);
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_TRUE(StoredByDocNo(server, "demo01").empty());

  go("2");
  go("1");
  f.saveAns();
  const std::map<int, Text> files = snapshot();
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  EXPECT_NE(whileAsked, 0);
  EXPECT_EQ(hidden->page()->renderProcessPid(), whileAsked);
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  EXPECT_EQ(ff.terminated, 1);
  EXPECT_EQ(filesLeft(), 0);
  expectStored(files, "demo01");
}

TEST_F(HandIn, TwoRefusedAttemptsThenAcceptedLoseNothing) {
  f.WaitPassMs = 40;
  login("demo01", "pass01");
  answerThePaper(false);
  go("1");

  server.stop();
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  EXPECT_EQ(TextPos(submit_texts::ServerBusy() + "\r\nRetry ", f.PanelWait->caption()), 1);
  EXPECT_FALSE(f.AllowClose);
  EXPECT_TRUE(f.handIn().SubmitPending);
  EXPECT_EQ(filesLeft(), 9 + 1);
  f.Timer2Timer();
  EXPECT_EQ(TextPos(submit_texts::ServerBusy(), f.PanelWait->caption()), 1);
  EXPECT_EQ(filesLeft(), 9 + 1);
  EXPECT_EQ(ff.terminated, 0);
  EXPECT_TRUE(ff.dialogs->messages.empty());

  const std::map<int, Text> files = snapshot();
  ASSERT_TRUE(server.start());
  f.WaitPassMs = 500;  // the full wait again: the reply must not be missed on a busy machine
  f.Timer2Timer();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  EXPECT_EQ(ff.terminated, 1);
  EXPECT_EQ(filesLeft(), 0);
  expectStored(files, "demo01");
}

TEST_F(HandIn, AServerAwayForTwoMinutesAtTimeUpLosesNothing) {
  f.WaitPassMs = 40;
  login("demo01", "pass01");
  answerThePaper(true);
  go("4");
  CountdownOf(f).MinutesLeft = 1;

  server.stop();
  f.Timer2Timer();  // 0 minutes left
  EXPECT_EQ(f.Panel2->caption(), G("  剩余时间：0分钟"));
  f.Timer2Timer();  // time is up
  EXPECT_EQ(f.Panel2->caption(), G("  时间到！！！即将交卷！！！"));
  EXPECT_TRUE(f.handIn().SubmitPending);
  EXPECT_EQ(filesLeft(), 9 + 1);
  // Two minutes without a server: each tick tries again and keeps every file.
  for (int minute = 1; minute <= 2; ++minute) {
    f.Timer2Timer();
    EXPECT_EQ(
        TextPos(submit_texts::ServerBusy() + "\r\nInputPostError,errtxt=", f.PanelWait->caption()),
        1)
        << Utf8FromGbk(f.PanelWait->caption()) << "\n"
        << Utf8FromGbk(LoadTextFile(AnswerFilePath(f.WorkDir, "demo01", 7, false)));
    EXPECT_FALSE(f.handIn().Submitting);
    EXPECT_EQ(filesLeft(), 9 + 1);
  }
  // The candidate changed an answer meanwhile: the next attempt saves and sends it.
  Js(f.WBAns, "document.querySelector('input[name=c2a]').value='Huanghe';''");
  ASSERT_TRUE(server.start());
  f.WaitPassMs = 500;  // the full wait again: the reply must not be missed on a busy machine
  f.saveAns();
  const std::map<int, Text> files = snapshot();
  ASSERT_NE(TextPos("Huanghe", files.at(4)), 0);
  f.Timer2Timer();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  EXPECT_EQ(ff.terminated, 1);
  EXPECT_EQ(filesLeft(), 0);
  expectStored(files, "demo01");
}

TEST_F(HandIn, AnAnswerFolderThatVanishedNeverEndsTheExamination) {
  login("demo01", "pass01");
  answerThePaper(false);
  go("1");
  f.saveAns();
  const std::map<int, Text> files = snapshot();
  // A network folder gone, a folder renamed: nothing can be read at hand-in.
  const std::filesystem::path work = NativePath(f.WorkDir);
  const std::filesystem::path moved = work.string() + ".gone";
  std::filesystem::rename(work, moved);
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  EXPECT_EQ(ff.terminated, 0);
  EXPECT_TRUE(ff.dialogs->messages.empty());
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_TRUE(f.handIn().SubmitPending);
  EXPECT_FALSE(f.AllowClose);
  EXPECT_TRUE(Shown(f.PanelWait));
  EXPECT_EQ(TextPos(submit_texts::FolderUnreadable(), f.PanelWait->caption()), 1);
  EXPECT_NE(TextPos(f.WorkDir, f.PanelWait->caption()), 0);
  EXPECT_TRUE(StoredByDocNo(server, "demo01").empty());
  // The folder is back: the next tick hands everything in.
  std::filesystem::rename(moved, work);
  f.Timer2Timer();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  EXPECT_EQ(ff.terminated, 1);
  expectStored(files, "demo01");
}

TEST_F(HandIn, TheFailureStaysInSightAndTheCandidateAnswersOn) {
  f.WaitPassMs = 40;
  login("demo01", "pass01");
  answerThePaper(false);
  go("4");
  server.stop();
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  ASSERT_EQ(TextPos(submit_texts::ServerBusy(), f.PanelWait->caption()), 1);
  // Seen for as long as the next attempt is due, and clear of both views.
  QTest::qWait(2500);
  EXPECT_TRUE(Shown(f.PanelWait));
  EXPECT_EQ(TextPos(submit_texts::ServerBusy(), f.PanelWait->caption()), 1);
  const QRect panel = f.PanelWait->geometry();
  for (BrowserView* view : {f.WB1, f.WBAns}) {
    const QWidget* w = view->widget();
    const QRect place(w->mapTo(&f, QPoint(0, 0)), w->size());
    EXPECT_FALSE(panel.intersects(place)) << w->objectName().toStdString();
  }
  if (const char* shots = std::getenv("EXAM_SHOTS"))
    f.grab().save(QString::fromUtf8(shots) + "/handin_failure.png");
  // Answering goes on: a changed answer is saved and goes in at the next attempt.
  Js(f.WBAns, "document.querySelector('input[name=c2a]').value='Huanghe';''");
  f.saveAns();
  const std::map<int, Text> files = snapshot();
  ASSERT_NE(TextPos("Huanghe", files.at(4)), 0);
  ASSERT_TRUE(server.start());
  f.WaitPassMs = 500;
  f.Timer2Timer();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{endBox("demo01")});
  expectStored(files, "demo01");
}

TEST_F(HandIn, AttachmentsKeepUnderTheServersBodyLimit) {
  // A server that takes 1 MiB a request, and a client told so.
  server.stop();
  server.serveArgs = {"--body-limit", "1"};
  ASSERT_TRUE(server.start());
  SaveTextFile(JoinPath(ff.exeDir, "exam.ini"), "[server]\r\nbodylimit=1048576\r\n");
  f.readLimits(JoinPath(ff.exeDir, "exam.ini"));
  login("demo01", "pass01");
  go("1");
  const QString docs = QString::fromStdString(Utf8FromGbk(ff.documents));
  auto attach = [&](int n, qint64 bytes) {
    const QString path = docs + QString("/work%1.bin").arg(n);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, static_cast<char>('0' + n)));
    file.close();
    SaveTextFile(
        AnswerFilePath(f.WorkDir, "demo01", n, false),
        "<INPUT type=file name=c2" + submit_texts::UploadMarker() + path.toStdString() + ">");
    return path;
  };
  const QString a2 = attach(2, 400 * 1024), a3 = attach(3, 400 * 1024);
  attach(5, 2 * 1024 * 1024);  // larger than the server takes
  SaveTextFile(AnswerFilePath(f.WorkDir, "demo01", 4, false), "<P>four</P>");
  const std::map<int, Text> files = snapshot();
  ff.dialogs->answers = {true};
  f.BitSubmitClick();
  ASSERT_EQ(ff.terminated, 1) << Utf8FromGbk(f.PanelWait->caption());
  ASSERT_EQ(ff.dialogs->messages.size(), 2u);
  // The candidate is told which question went without its file.
  EXPECT_EQ(TextPos(submit_texts::TooLargeHead(), ff.dialogs->messages[0]), 1);
  EXPECT_NE(TextPos(G("第5题"), ff.dialogs->messages[0]), 0);
  EXPECT_EQ(ff.dialogs->messages[1], endBox("demo01"));
  const auto stored = StoredByDocNo(server, "demo01");
  auto storedOf = [&](int n) {
    return stored.at(
        DocNoOf(CompletedDocNoList(f.page().DocNoList, f.PaperHtml, Shown(f.Splitter1), {n}), n));
  };
  for (const auto& [n, path] : std::vector<std::pair<int, QString>>{{2, a2}, {3, a3}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(storedOf(n).kind, "file") << n;
    EXPECT_EQ(storedOf(n).bytes(), file.readAll()) << n;
  }
  EXPECT_EQ(storedOf(4).kind, "text");
  EXPECT_EQ(storedOf(4).bytes().toStdString(), files.at(4));
  // The question whose file could not go has its answer file's text, naming the file.
  EXPECT_EQ(storedOf(5).kind, "text");
  EXPECT_EQ(storedOf(5).bytes().toStdString(), files.at(5));
}

}  // namespace

}  // namespace exam
