// The submission on the window: tries, refusals, retries at the next tick, the guard
// against a second attempt and the countdown, with the view double answering the answer
// pages and a local HTTP server taking the multipart posts.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>

#include "fake_services.h"
#include "form_state.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

namespace st = submit_texts;
Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

class SubmitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setFallback({200, ""});
    f.form->FormCreate();
    TForm1& w = form();
    w.WaitPassMs = 5;
    w.RetryPauseMs = 1;
    w.BatchPauseMs = 1;
    SetEditText(w.EditServerIP, server.base());
    SetEditText(w.EditLogname, "u01");
    SetEditText(w.EditPwd, "pw");
    SetEditText(w.EditDB, "zododi");
    SessionOf(w).LoginDept = "3";
    PageOf(w).DocNoList = "docno1=11,docno2=12,docno3=13,";
    SessionOf(w).ExamRunning = true;
    w.AllowClose = false;
    f.view("wbhttp").onLoad = [this](const Text& html) { onPage(html); };
  }

  TForm1& form() { return *f.form; }

  Text put(int n, const Text& text) {
    const Text path = AnswerFilePath(form().WorkDir, "u01", n, false);
    SaveTextFile(path, text);
    return path;
  }
  bool exists(int n) { return FileExists(AnswerFilePath(form().WorkDir, "u01", n, false)); }

  // The hidden view posts the page and, a moment later, the server's reply arrives; an
  // empty entry (or none left) means no reply within the wait.
  void onPage(const Text& html) {
    if (TextPos("document.f1.submit()", html) == 0) return;
    pages.push_back(html);
    if (duringPage) duringPage();
    if (replies.empty()) return;
    const Text reply = replies.front();
    replies.pop_front();
    if (reply.empty()) return;
    QTimer::singleShot(2, f.form.get(), [this, reply] {
      f.view("wbhttp").complete(server.base() + "/cgi-bin/input?" + Gbk("答卷"),
                                "<html><body>" + reply + "</body></html>");
    });
  }

  ThreadedHttpServer server;
  FakeForm f;
  std::deque<Text> replies;
  std::vector<Text> pages;
  std::function<void()> duringPage;
};

TEST_F(SubmitWindow, RefusedThenAcceptedEndsTheExamination) {
  const Text p1 = put(1, Gbk("第一题<P>答案</P>"));
  put(3, "x");
  replies = {Gbk("服务器忙"), Gbk("答卷已保存，完成！")};

  f.dialogs->answers = {true};
  form().BitSubmitClick();

  EXPECT_EQ(f.dialogs->confirmations, std::vector<Text>{st::ConfirmSubmit()});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_NE(TextPos("<input name=\"c3\" value=\"11\"><input name=\"c6\" value=\"3\"><textarea "
                    "name=\"c2\" rows=2 cols=40>\n" +
                        Gbk("第一题&lt;P&gt;答案&lt;/P&gt;") +
                        "\r\n</textarea><input name=\"next_record\" value=\"true\">",
                    pages[0]),
            0);
  EXPECT_NE(TextPos("value=\"13\"", pages[0]), 0);
  EXPECT_EQ(f.dialogs->messages, std::vector<Text>{st::ExamOver()});
  EXPECT_EQ(f.terminated, 1);
  EXPECT_TRUE(form().AllowClose);
  EXPECT_FALSE(form().session().ExamRunning);
  EXPECT_FALSE(form().handIn().Submitting);
  EXPECT_FALSE(exists(1));
  EXPECT_FALSE(exists(3));
}

TEST_F(SubmitWindow, AnAcceptedPostEndsItsWaitAtOnceARefusedOneWaitsItOut) {
  put(1, "x");
  form().WaitPassMs = 5000;  // a full wait would take 105 s
  replies = {Gbk("完成！")};
  QElapsedTimer clock;
  clock.start();
  form().submitpaper();
  // Ended inside its first pass: nothing else could make the attempt return before 5 s.
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(f.terminated, 1);

  // A refusal waits every pass (timers may end a pass up to 5 % early), its text on the
  // panel; the second try's acceptance ends its wait again.
  const Text path = put(1, "x");
  form().WaitPassMs = 20;
  int samplesShowingTheRefusal = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    samplesShowingTheRefusal +=
        Shown(form().PanelWait) && TextPos(Gbk("忙"), form().PanelWait->caption()) == 1;
  });
  sampler.start(10);
  replies = {Gbk("忙"), Gbk("完成！")};
  clock.restart();
  EXPECT_TRUE(form().submitanswers("c1=u01;;c2/txt=" + path + ";;"));
  EXPECT_GE(clock.elapsed(), 21 * 19);
  EXPECT_GT(samplesShowingTheRefusal, 0);
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_EQ(form().PanelWait->caption(), "ok");  // set by the second try's reply
}

TEST_F(SubmitWindow, NoSubmissionWithoutYes) {
  put(1, "x");
  f.dialogs->answers = {false};
  form().BitSubmitClick();
  EXPECT_TRUE(pages.empty());
  EXPECT_FALSE(form().handIn().SubmitPending);
  EXPECT_TRUE(exists(1));
}

TEST_F(SubmitWindow, RefusedTwiceWaitsForTheNextTickAndStartsOverFromQuestionOne) {
  // Question 1 is big enough to go alone; question 2 follows in a batch of its own.
  put(1, Text(20000, 'a'));
  put(2, "second");
  replies = {Gbk("完成！"), Gbk("忙一"), Gbk("忙二")};
  form().submitpaper();

  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(form().PanelWait->caption(), st::ServerBusy() + "\r\nRetry " + Gbk("忙二") + "\r\n");
  // The result stays in sight, over the candidate's column and clear of the answer view.
  EXPECT_TRUE(Shown(form().PanelWait));
  EXPECT_EQ(form().PanelWait->x(), form().PanelTop->x());
  EXPECT_LE(form().PanelWait->width(), form().PanelTop->width());
  EXPECT_FALSE(form().AllowClose);
  EXPECT_TRUE(form().handIn().SubmitPending);
  EXPECT_FALSE(form().handIn().Submitting);
  EXPECT_TRUE(form().session().ExamRunning);
  EXPECT_TRUE(exists(1) && exists(2));
  EXPECT_EQ(f.terminated, 0);
  EXPECT_TRUE(f.dialogs->messages.empty());

  // A tick with no reply at all: the view still shows the page, which never counts.
  replies = {Gbk("完成！"), "", ""};
  const int minutes = form().countdown().MinutesLeft;
  form().Timer2Timer();
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(form().countdown().MinutesLeft, minutes);  // pending: no counting
  EXPECT_EQ(TextPos(st::ServerBusy() + "\r\nRetry " + st::Posting(), form().PanelWait->caption()),
            1);
  EXPECT_TRUE(exists(1) && exists(2));

  // The question shown now was changed meanwhile: the next attempt saves it first.
  form().Splitter1->show();
  PageOf(form()).CurrentQuestionId = "2";
  f.view("WBAns").document = "<html><body>changed</body></html>";
  replies = {Gbk("完成！"), Gbk("完成！")};
  form().Timer2Timer();
  ASSERT_EQ(pages.size(), 8u);
  EXPECT_NE(TextPos("<input name=\"c3\" value=\"11\">", pages[6]), 0);  // from question 1 again
  EXPECT_EQ(TextPos("value=\"12\"", pages[6]), 0);
  EXPECT_NE(TextPos("<input name=\"c3\" value=\"12\">", pages[7]), 0);
  EXPECT_NE(TextPos(">\nchanged\r\n</textarea>", pages[7]), 0);
  EXPECT_EQ(f.terminated, 1);
  EXPECT_FALSE(exists(1) || exists(2));
}

TEST_F(SubmitWindow, YesAfterAFailedAttemptStartsANewOneAtOnce) {
  put(1, "x");
  replies = {Gbk("忙"), Gbk("忙")};
  form().submitpaper();
  ASSERT_EQ(pages.size(), 2u);
  replies = {Gbk("完成！")};
  f.dialogs->answers = {true};
  form().BitSubmitClick();
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, ASecondYesDuringAnAttemptChangesNothing) {
  put(1, "x");
  put(2, "y");
  replies = {Gbk("完成！")};
  f.dialogs->answers = {true, true};
  int nested = 0;
  duringPage = [&] {
    if (nested++ == 0) QTimer::singleShot(0, f.form.get(), [&] { form().BitSubmitClick(); });
  };
  form().BitSubmitClick();
  EXPECT_EQ(f.dialogs->confirmations.size(), 2u);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(f.dialogs->messages.size(), 1u);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, ATickDuringAnAttemptNeitherCountsNorStartsAnother) {
  put(1, "x");
  replies = {Gbk("完成！")};
  const int minutes = form().countdown().MinutesLeft;
  duringPage = [&] { form().Timer2Timer(); };
  form().submitpaper();
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(form().countdown().MinutesLeft, minutes);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, NothingToSendStillEndsTheExamination) {
  form().submitpaper();
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(f.dialogs->messages, std::vector<Text>{st::ExamOver()});
  EXPECT_EQ(f.terminated, 1);
  EXPECT_TRUE(form().AllowClose);
}

// Started again after a failure, the client knows only the pages shown since; the answers
// saved before still go in under the document numbers their pages carry.
TEST_F(SubmitWindow, AnswersOfPagesNotShownSinceARestartKeepTheirDocumentNumbers) {
  const Text sep = Gbk("※※※※※※");
  form().PaperHtml = "<!--NewQuestion ID=1 doc_no=1201-->q" + sep + "a" +
                     "<!--NewQuestion ID=5 doc_no=1205-->q" + sep + "a";
  form().Splitter1->show();
  PageOf(form()).DocNoList = "docno1=1201,";
  put(1, "one");
  put(5, "five");
  replies = {Gbk("完成！")};
  form().submitpaper();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(TextPos("value=\"1201\"><input name=\"c6\" value=\"3\"><textarea name=\"c2\" "
                    "rows=2 cols=40>\none",
                    pages[0]),
            0)
      << pages[0];
  EXPECT_NE(TextPos("value=\"1205\"><input name=\"c6\" value=\"3\"><textarea name=\"c2\" "
                    "rows=2 cols=40>\nfive",
                    pages[0]),
            0)
      << pages[0];
  EXPECT_EQ(form().page().DocNoList, "docno1=1201,");  // the list of pages shown stays as it was
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, TheWaitPanelNamesTheQuestionBeingRead) {
  put(7, "x");
  replies = {Gbk("完成！")};
  Text progress;
  duringPage = [&] { progress = form().PanelWait->caption(); };
  form().submitpaper();
  EXPECT_EQ(progress, st::WaitProgress() + "7");
}

// Each batch is cut, and its page made, while the batch before is on its way; yet each post
// shows the question it read last, and carries the fields as they stand when it goes.
TEST_F(SubmitWindow, ABatchCutAheadGoesWithItsOwnProgressAndTheFieldsAsTheyStand) {
  put(1, Text(13000, 'a'));  // alone past the limit: a batch of its own
  put(2, "b");
  put(3, Text(13000, 'c'));
  put(5, "e");
  replies = {Gbk("完成！"), Gbk("完成！"), Gbk("完成！")};
  std::vector<Text> progress;
  duringPage = [&] {
    progress.push_back(form().PanelWait->caption());
    // Once the next batch's page has been made ahead, the password changes.
    if (pages.size() == 1)
      QTimer::singleShot(1, f.form.get(), [this] { SetEditText(form().EditPwd, "pw2"); });
  };
  form().submitpaper();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(progress, (std::vector<Text>{st::WaitProgress() + "1", st::WaitProgress() + "3",
                                         st::WaitProgress() + "5"}));
  EXPECT_NE(TextPos("<input name=runid value=\"pw\">", pages[0]), 0);
  EXPECT_NE(TextPos("<input name=runid value=\"pw2\">", pages[1]), 0) << pages[1];
  EXPECT_NE(TextPos("<input name=runid value=\"pw2\">", pages[2]), 0);
  EXPECT_NE(TextPos(Text(13000, 'c'), pages[1]), 0);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, TheWaitPanelCoversTheWholeWindow) {
  // The HTTP client leaves the panel where the attempt put it (the hidden view re-centres it).
  const Text attachment = JoinPath(form().WorkDir, "a.bin");
  SaveTextFile(attachment, "a");
  put(1, "<input type=file name=c2" + st::UploadMarker() + attachment);
  server.pause();
  QRect during;
  QTimer sampler;  // runs in the pause between the two tries
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (form().handIn().Submitting) during = form().PanelWait->geometry();
  });
  sampler.start(5);
  // A pause long enough for the sampler to run in it, however fast the tries fail.
  form().RetryPauseMs = 50;
  form().submitpaper();
  EXPECT_EQ(during, QRect(0, 0, form().width(), form().height()));
  // Once the attempt failed, the panel gives the window back but for the candidate's column.
  EXPECT_TRUE(Shown(form().PanelWait));
  EXPECT_EQ(form().PanelWait->geometry().topLeft(), form().PanelTop->geometry().topLeft());
}

TEST_F(SubmitWindow, AMissingAttachmentGoesAsItsAnswerFileTheOthersUnchanged) {
  const Text form1 = "<input type=file name=c2" + st::UploadMarker() + "/no/such/Report.doc";
  put(1, form1);
  put(2, "two");
  replies = {Gbk("完成！")};
  form().submitpaper();
  ASSERT_EQ(pages.size(), 1u);  // no attachment left: the hidden view carries it
  EXPECT_NE(TextPos("value=\"11\"><input name=\"c6\" value=\"3\"><textarea name=\"c2\" rows=2 "
                    "cols=40>\n&lt;input type=file",
                    pages[0]),
            0);
  EXPECT_NE(TextPos("value=\"12\"><input name=\"c6\" value=\"3\"><textarea name=\"c2\" rows=2 "
                    "cols=40>\ntwo\r\n</textarea>",
                    pages[0]),
            0);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, ASaveThatFailsLeavesTheNextTickFreeToTryAgain) {
  put(1, "saved before");
  form().Splitter1->show();
  PageOf(form()).CurrentQuestionId = "1";
  f.view("WBAns").failReads = true;
  replies = {Gbk("忙"), Gbk("忙")};
  EXPECT_ANY_THROW(form().submitpaper());  // the save's failure, once the attempt is over
  EXPECT_FALSE(form().handIn().Submitting);
  EXPECT_TRUE(form().handIn().SubmitPending);
  ASSERT_EQ(pages.size(), 2u);  // what the file held was offered all the same
  EXPECT_NE(TextPos(">\nsaved before\r\n</textarea>", pages[0]), 0);

  f.view("WBAns").failReads = false;
  f.view("WBAns").document = "<html><body>now</body></html>";
  replies = {Gbk("完成！")};
  form().Timer2Timer();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(TextPos(">\nnow\r\n</textarea>", pages[2]), 0);
  EXPECT_EQ(f.terminated, 1);
  EXPECT_TRUE(f.dialogs->errors.empty());
}

TEST_F(SubmitWindow, ASaveThatKeepsFailingStillHandsInWhatTheFilesHold) {
  // The answer view cannot be read at all any more: every attempt would fail at its save.
  put(1, "answer one");
  put(2, "answer two");
  form().Splitter1->show();
  PageOf(form()).CurrentQuestionId = "2";
  f.view("WBAns").failReads = true;
  CountdownOf(form()).MinutesLeft = 0;
  EXPECT_ANY_THROW(form().Timer2Timer());  // the last minute: its save fails as well
  ASSERT_TRUE(form().handIn().SubmitPending);
  replies = {Gbk("完成！")};
  EXPECT_NO_THROW(form().Timer2Timer());  // the hand-in at time up
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(TextPos(">\nanswer one\r\n</textarea>", pages[0]), 0);
  EXPECT_NE(TextPos(">\nanswer two\r\n</textarea>", pages[0]), 0);
  EXPECT_EQ(f.terminated, 1);
  EXPECT_FALSE(form().session().ExamRunning);
  // The candidate learns that the page shown last could not be saved, then that it is over.
  EXPECT_EQ(f.dialogs->errors.size(), 1u);
  EXPECT_EQ(f.dialogs->messages, std::vector<Text>{st::ExamOver()});
}

// ---- the countdown ----

TEST_F(SubmitWindow, CountdownCaptions) {
  SessionOf(form()).ExamRunning = false;
  CountdownOf(form()).MinutesLeft = 31;
  form().Timer2Timer();
  EXPECT_EQ(form().countdown().MinutesLeft, 31);  // before login nothing counts

  SessionOf(form()).ExamRunning = true;
  form().Panel2->setCaption("  u01! ");
  form().Timer2Timer();
  EXPECT_EQ(form().countdown().MinutesLeft, 30);
  EXPECT_EQ(form().Panel2->caption(), "  u01! ");
  form().Timer2Timer();
  EXPECT_EQ(form().Panel2->caption(), st::MinutesLeftHead() + "29" + st::MinutesLeftTail());
  EXPECT_EQ(form().Panel2->caption(), Gbk("  剩余时间：29分钟"));
  CountdownOf(form()).MinutesLeft = 1;
  form().Timer2Timer();
  EXPECT_EQ(form().Panel2->caption(), Gbk("  剩余时间：0分钟"));
  EXPECT_FALSE(form().handIn().SubmitPending);
  form().Timer2Timer();
  EXPECT_EQ(form().countdown().MinutesLeft, -1);
  EXPECT_EQ(form().Panel2->caption(), Gbk("  时间到！！！即将交卷！！！"));
  EXPECT_TRUE(form().handIn().SubmitPending);
  EXPECT_TRUE(pages.empty());
}

// With the paper's end on the window's clock and the timer running, each tick sets the
// minutes from the clock when it came late and times the next one to the next whole minute
// before the end; at the end the time is up and the hand-in follows a second later.
TEST_F(SubmitWindow, TheCountdownKeepsToThePapersEndTime) {
  const QDateTime start(QDate(2026, 12, 24), QTime(10, 0, 0));
  f.clock->current = start;
  CountdownOf(form()).EndAt = start.addSecs(630);
  ASSERT_TRUE(form().Timer2->isActive());
  const struct {
    const char* what;
    qint64 msLeft;  // on the clock when the tick comes
    int minutesBefore;
    int minutesAfter;
    int nextTickMs;
  } ticks[] = {
      {"first tick after the login, minutes still rounded", 630000, 11, 10, 30000},
      {"on the minute", 600000, 10, 9, 60000},
      {"a tick half a second early", 59500, 1, 0, 59500},
      {"a tick that came late catches up", 130000, 20, 2, 10000},
      {"the end", 200, 0, -1, 1000},
      {"long past the end", -300000, 50, -6, 1000},
  };
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.what);
    HandInOf(form()).SubmitPending = false;
    f.clock->current = form().countdown().EndAt.addMSecs(-t.msLeft);
    CountdownOf(form()).MinutesLeft = t.minutesBefore;
    form().Timer2Timer();
    EXPECT_EQ(form().countdown().MinutesLeft, t.minutesAfter);
    EXPECT_EQ(form().handIn().SubmitPending, t.minutesAfter < 0);
    EXPECT_EQ(form().Timer2->interval(), t.nextTickMs);
  }
  EXPECT_EQ(form().Panel2->caption(), st::TimeUp());
  // The hand-in tick: a refused attempt is tried again a minute later.
  put(1, "x");
  replies.clear();
  form().Timer2Timer();
  EXPECT_EQ(pages.size(), 2u);  // both tries refused
  EXPECT_EQ(form().Timer2->interval(), 60000);
  // Ticks given by hand while the timer stands count one minute each, clock or not.
  form().Timer2->stop();
  HandInOf(form()).SubmitPending = false;
  CountdownOf(form()).MinutesLeft = 5;
  form().Timer2Timer();
  EXPECT_EQ(form().countdown().MinutesLeft, 4);
  EXPECT_FALSE(form().Timer2->isActive());
}

TEST_F(SubmitWindow, TheSubmissionStartsByItselfAtTheTickAfterTimeUp) {
  put(1, "x");
  replies = {Gbk("完成！")};
  const int m = 3;
  CountdownOf(form()).MinutesLeft = m;
  int ticks = 0;
  while (pages.empty() && ticks < 10) {
    ++ticks;
    form().Timer2Timer();
  }
  EXPECT_EQ(ticks, m + 2);
  EXPECT_EQ(f.terminated, 1);
}

TEST_F(SubmitWindow, AFailingSaveDoesNotStopTheClock) {
  form().Splitter1->show();
  PageOf(form()).CurrentQuestionId = "1";
  f.view("WBAns").failReads = true;
  CountdownOf(form()).MinutesLeft = 0;
  EXPECT_ANY_THROW(form().Timer2Timer());
  EXPECT_EQ(form().countdown().MinutesLeft, -1);
  EXPECT_TRUE(form().handIn().SubmitPending);
  EXPECT_EQ(form().Panel2->caption(), Gbk("  时间到！！！即将交卷！！！"));
}

TEST_F(SubmitWindow, EveryTickSavesTheQuestionShown) {
  form().Splitter1->show();
  PageOf(form()).CurrentQuestionId = "2";
  f.view("WBAns").document = "<html><body>typed</body></html>";
  form().Timer2Timer();
  ASSERT_TRUE(exists(2));
  EXPECT_EQ(LoadTextFile(AnswerFilePath(form().WorkDir, "u01", 2, false)), "typed\r\n");
}

// ---- through the HTTP client ----

TEST_F(SubmitWindow, AnAttachmentSendsTheWholeBatchAsMultipart) {
  namespace fs = std::filesystem;
  const fs::path folder = NativePath(form().WorkDir) / "Upload Dir";
  fs::create_directories(folder);
  const std::string bytes("PK\x03\x04\0\xff binary", 14);
  { std::ofstream(folder / "Report.Doc", std::ios::binary) << bytes; }
  const Text real = GbkPath(folder / "Report.Doc");
  // What the answer file holds: the lower-cased form with the path the candidate chose.
  put(1, "<input type=file name=c2" + st::UploadMarker() + AsciiLower(real));
  const Text text2 = Gbk("答案 & <b>二</b>");
  put(2, text2);
  server.script({{200, Gbk("答卷已保存，完成！")}});

  form().submitpaper();

  const std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/cgi-bin/input?%B4%F0%BE%ED");
  const std::vector<ReceivedField> fields = FormFields(requests[0]);
  std::vector<std::string> names;
  for (const ReceivedField& field : fields) names.push_back(field.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "tmp1",        "tmp2",  "tmp3",   "tmp4", "tmp5", "tmp6",        "database",
                "uid",         "runid", "submit", "c1",   "c3",   "c6",          "c2",
                "next_record", "c1",    "c3",     "c6",   "c2",   "next_record", "next_record"}));
  ASSERT_EQ(fields.size(), 21u);
  EXPECT_EQ(fields[0].value, std::string(237, '*'));
  EXPECT_EQ(fields[5].value, std::string(230, '.'));
  EXPECT_EQ(fields[6].value, "zododi");
  EXPECT_EQ(fields[8].value, "pw");
  EXPECT_EQ(fields[11].value, "11");
  EXPECT_TRUE(fields[13].isFile);
  EXPECT_EQ(fields[13].contentType, "bin");
  EXPECT_EQ(fields[13].value, bytes);
  EXPECT_NE(fields[13].fileName.find("Report.Doc"), std::string::npos);
  EXPECT_FALSE(fields[18].isFile);
  EXPECT_EQ(fields[18].value, text2 + "\r\n");  // the answer's text, not its local path
  EXPECT_EQ(f.terminated, 1);
  EXPECT_FALSE(exists(1) || exists(2));
  EXPECT_TRUE(fs::exists(folder / "Report.Doc"));  // the candidate's own file stays
}

class ViaHttp : public SubmitWindow {
 protected:
  void SetUp() override {
    SubmitWindow::SetUp();
    attachment = JoinPath(form().WorkDir, "att.bin");
    std::ofstream(NativePath(attachment), std::ios::binary) << "data";
    batch = "c1=u01;;c3=;;c6=3;;c2/file=" + attachment + ";;";
  }
  Text attachment, batch;
};

TEST_F(ViaHttp, RefusedThenAcceptedKeepsTheRetryCaption) {
  form().PanelWait->show();
  server.script({{200, Gbk("忙")}, {200, Gbk("提交成功")}});
  EXPECT_TRUE(form().submitanswers(batch));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(form().PanelWait->caption(), st::Retrying());
  EXPECT_TRUE(Shown(form().PanelWait));
}

TEST_F(ViaHttp, RequestErrorsAreRefusals) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no server", [&] { server.pause(); }},
      {"error status",
       [&] {
         server.script({{500, "oops"}, {500, "oops"}});
       }},
  };
  for (const Case& c : cases) {
    c.arrange();
    form().AllowClose = true;
    EXPECT_FALSE(form().submitanswers(batch)) << c.name;
    EXPECT_EQ(TextPos(st::ServerBusy() + "\r\nInputPostError,errtxt=", form().PanelWait->caption()),
              1)
        << c.name;
    EXPECT_EQ(form().PanelWait->caption().substr(form().PanelWait->caption().size() - 2), "\r\n")
        << c.name;
    EXPECT_FALSE(form().AllowClose) << c.name;
    server.resume();
  }
}

TEST_F(ViaHttp, AnUnreadableFileEndsTheBatchWithoutAMessage) {
  form().AllowClose = true;
  form().PanelWait->setCaption("before");
  EXPECT_FALSE(
      form().submitanswers("c1=u01;;c2/file=" + JoinPath(form().WorkDir, "gone.bin") + ";;"));
  EXPECT_FALSE(form().submitanswers("c1=u01;;c2/file=" + attachment +
                                    ";;c2/txt=" + JoinPath(form().WorkDir, "gone.itxt") + ";;"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(form().PanelWait->caption(), "before");
  EXPECT_TRUE(form().AllowClose);
}

TEST_F(ViaHttp, AFailedAttemptLeavesTheFilesAndTheNextTickSucceeds) {
  put(1, "<input type=file name=c2" + st::UploadMarker() + attachment);
  server.pause();
  form().submitpaper();
  EXPECT_TRUE(exists(1));
  EXPECT_TRUE(form().handIn().SubmitPending);
  EXPECT_FALSE(form().handIn().Submitting);
  server.resume();
  server.script({{200, Gbk("完成！")}});
  form().Timer2Timer();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(f.terminated, 1);
  EXPECT_FALSE(exists(1));
}

}  // namespace

}  // namespace exam
