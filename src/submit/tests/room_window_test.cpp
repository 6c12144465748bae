// The room around the workstation on the window: extra time that moves the countdown and
// the time-up and outlives a restart, messages shown once beside the answers, and progress
// posts that go on their own connection without holding the window or the hand-in.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <atomic>

#include "answers/this_exam.h"
#include "app/room_notes_panel.h"
#include "fake_services.h"
#include "form_state.h"
#include "qtkit/profile.h"
#include "request/room_notes.h"
#include "submit/progress_poster.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

namespace st = submit_texts;
Text G(const char* utf8) { return GbkFromUtf8(utf8); }

class RoomWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    f.form->FormCreate();
    TForm1& w = form();
    w.WaitPassMs = 5;
    w.RetryPauseMs = 1;
    w.BatchPauseMs = 1;
    SetEditText(w.EditLogname, "u01");
    SetEditText(w.EditPwd, "pw");
    SetEditText(w.EditDB, "zododi");
    SessionOf(w).LoginDept = "3";
    PageOf(w).DocNoList = "docno1=11,docno2=12,";
    SessionOf(w).ExamRunning = true;
    w.AllowClose = false;
    // Logged in at 10:00 on a paper that ends at 11:30.
    start = QDateTime(QDate::currentDate(), QTime(10, 0, 0));
    f.clock->current = start;
    w.EndTime = " 11:30";
    SessionOf(w).LoginTime = "10:00:00";
    CountdownOf(w).MinutesLeft = 90;
    CountdownOf(w).EndAt = start.addSecs(90 * 60);
    w.Panel2->setCaption(G("张三！ 以下为答题区  结束时间： 11:30"));
  }
  TForm1& form() { return *f.form; }
  void put(int n, const Text& text) {
    SaveTextFile(AnswerFilePath(form().WorkDir, "u01", n, false), text);
  }
  RoomNotes end(const Text& hhmm) {
    RoomNotes n;
    n.end = hhmm;
    return n;
  }
  FakeForm f;
  QDateTime start;
};

TEST_F(RoomWindow, ExtraTimeMovesTheCountdownTheStatusLineAndTheTimeUp) {
  form().applyRoomNotes(end("11:45"));
  EXPECT_EQ(form().countdown().ExtendedEnd, "11:45");
  EXPECT_EQ(form().EndTime, " 11:30") << "the paper's end stays what it was";
  EXPECT_EQ(form().countdown().MinutesLeft, 105);
  EXPECT_EQ(form().countdown().EndAt, start.addSecs(105 * 60));
  EXPECT_EQ(form().Panel2->caption(), G("张三！ 以下为答题区  结束时间：11:45"));
  EXPECT_NE(form().PanelRoomNotes->shownText().toStdString().find(
                "监考老师已将你的结束时间延长至 11:45。"),
            std::string::npos);
  EXPECT_TRUE(f.dialogs->messages.empty()) << "no message box";

  // The same end again changes nothing; a further extension adds up.
  form().applyRoomNotes(end("11:45"));
  EXPECT_EQ(form().countdown().MinutesLeft, 105);
  EXPECT_EQ(form().PanelRoomNotes->count(), 1);
  form().applyRoomNotes(end("11:50"));
  EXPECT_EQ(form().countdown().MinutesLeft, 110);

  // The paper's end passes: no time-up. The new end comes: time up.
  form().Timer2->start();
  f.clock->current = start.addSecs(90 * 60 + 5);
  CountdownOf(form()).MinutesLeft = 20;
  form().Timer2Timer();
  EXPECT_FALSE(form().handIn().SubmitPending);
  EXPECT_EQ(form().countdown().MinutesLeft, 19);
  EXPECT_EQ(form().Panel2->caption(), st::MinutesLeftHead() + "19" + st::MinutesLeftTail());
  f.clock->current = start.addSecs(110 * 60);
  form().Timer2Timer();
  EXPECT_TRUE(form().handIn().SubmitPending);
  EXPECT_EQ(form().Panel2->caption(), st::TimeUp());
}

TEST_F(RoomWindow, WhileMinutesAreCountedTheCaptionFollowsAtOnce) {
  CountdownOf(form()).MinutesLeft = 12;
  form().Panel2->setCaption(st::MinutesLeftHead() + "12" + st::MinutesLeftTail());
  form().applyRoomNotes(end("11:40"));
  EXPECT_EQ(form().Panel2->caption(), st::MinutesLeftHead() + "22" + st::MinutesLeftTail());
}

TEST_F(RoomWindow, ExtraTimeOutlivesARestartAndKeepsTheAnswersSavedBeforeIt) {
  const Text since = ThisExamSince(form());
  form().applyRoomNotes(end("11:45"));
  EXPECT_EQ(StoredExtendedEnd(form()), "11:45");
  EXPECT_EQ(ThisExamSince(form()), since) << "the answers saved before still count";
  // Started again: the login's paper says nothing (a server that lost it, or the login came
  // before the notes did): the folder's record holds the end.
  CountdownOf(form()).ExtendedEnd.clear();
  CountdownOf(form()).MinutesLeft = 90;
  CountdownOf(form()).EndAt = start.addSecs(90 * 60);
  form().startRoom(RoomNotes());
  EXPECT_EQ(form().countdown().ExtendedEnd, "11:45");
  EXPECT_EQ(form().countdown().MinutesLeft, 105);
  // Another examination's record is no extra time for this one.
  CountdownOf(form()).ExtendedEnd.clear();
  CountdownOf(form()).MinutesLeft = 90;
  SessionOf(form()).LoginDept = "4";
  form().startRoom(RoomNotes());
  EXPECT_EQ(form().countdown().ExtendedEnd, "");
  EXPECT_EQ(form().countdown().MinutesLeft, 90);
}

TEST_F(RoomWindow, MessagesAreShownOnceBesideTheAnswersAndStay) {
  EXPECT_FALSE(form().PanelRoomNotes->isVisibleTo(&form())) << "no panel until a message";
  RoomNotes notes;
  notes.messages = {{5, "10:32:05", G("第3题题目有误，请忽略第2小题")}, {6, "10:40:00", "two"}};
  form().applyRoomNotes(notes);
  form().applyRoomNotes(notes);  // every reply carries them all
  EXPECT_EQ(form().PanelRoomNotes->count(), 2);
  EXPECT_TRUE(form().PanelRoomNotes->isVisibleTo(&form()));
  const std::string shown = form().PanelRoomNotes->shownText().toStdString();
  EXPECT_NE(shown.find("10:40:00  two\n10:32:05  第3题题目有误，请忽略第2小题"), std::string::npos)
      << shown;
  EXPECT_TRUE(f.dialogs->messages.empty()) << "no message box";
  EXPECT_EQ(form().PanelRoomNotes->parentWidget(), form().PanelTop) << "in the left column";
}

TEST_F(RoomWindow, ProgressPostsAreOffUnlessTheSettingSaysSo) {
  form().startRoom(RoomNotes());
  EXPECT_EQ(form().progressPosts(), nullptr);
  const Text ini = JoinPath(f.exeDir, "exam.ini");
  for (const char* value : {"0", "-5", "x", ""}) {
    SCOPED_TRACE(value);
    WriteProfileString(ini, "server", "progress", value);
    form().ProgressSeconds = 0;
    form().readLimits(ini);
    EXPECT_EQ(form().ProgressSeconds, 0);
  }
  WriteProfileString(ini, "server", "progress", "30");
  form().readLimits(ini);
  EXPECT_EQ(form().ProgressSeconds, 30);
}

// A server that takes the progress post and answers with the room's notes.
TEST_F(RoomWindow, AProgressPostCarriesTheChangedRecordsAndBringsTheNotesBack) {
  ThreadedHttpServer server;
  server.setFallback({200, G("<html><body><p>完成！已保存 2 道题的答卷。</p></body></html>"
                             "<!--room-end 11:40-->\r\n<!--room-message id=9 at=10:01:00 "
                             "text=请安静-->")});
  SetEditText(form().EditServerIP, server.host());
  f.clock->current = QDateTime();  // the files' stamps are the real clock's
  put(1, "one");
  put(2, "two");
  form().ProgressSeconds = 3600;
  form().startRoom(RoomNotes());
  ProgressPoster* posts = form().progressPosts();
  ASSERT_NE(posts, nullptr);
  posts->post();
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts->posts() == 1; }, 10000));
  ASSERT_EQ(server.requests().size(), 1u);
  const HttpRequest r = server.requests()[0];
  EXPECT_EQ(r.target, "/cgi-bin/input?%B4%F0%BE%ED");
  int records = 0, closes = 0;
  std::vector<std::string> names;
  for (const ReceivedField& fld : FormFields(r)) {
    names.push_back(fld.name);
    records += fld.name == "c1";
    closes += fld.name == "next_record";
  }
  EXPECT_EQ(records, 2);
  EXPECT_EQ(closes, 1) << "records apart, the last left open: never the hand-in's end";
  EXPECT_EQ(names.back(), "c2");
  EXPECT_EQ(r.header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(form().countdown().ExtendedEnd, "11:40");
  EXPECT_EQ(form().PanelRoomNotes->count(), 2);
  // A page change soon after sends nothing more; the interval's post says it still works.
  form().progressPageChanged();
  posts->post(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts->posts() == 2; }, 10000));
  ASSERT_EQ(server.requests().size(), 2u);
  int again = 0;
  for (const ReceivedField& fld : FormFields(server.requests()[1])) again += fld.name == "c1";
  EXPECT_EQ(again, 1);
}

// A refusal or a reply that never comes marks nothing as sent: the next post carries it again.
TEST_F(RoomWindow, WhatTheServerDidNotTakeGoesAgainWithTheNextPost) {
  ThreadedHttpServer server;
  server.script({{200, G("<html><body>答卷未保存：密码错误</body></html>")},
                 {503, G("<html><body>服务器忙</body></html>")},
                 {200, G("<html><body>完成！</body></html>")}});
  SetEditText(form().EditServerIP, server.host());
  f.clock->current = QDateTime();
  put(1, "one");
  put(2, "two");
  form().ProgressSeconds = 3600;
  form().startRoom(RoomNotes());
  ProgressPoster* posts = form().progressPosts();
  ASSERT_NE(posts, nullptr);
  for (size_t attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    posts->post();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requests().size() == attempt && !posts->running(); }, 10000));
    int records = 0;
    for (const ReceivedField& fld : FormFields(server.requests().back()))
      records += fld.name == "c1";
    EXPECT_EQ(records, 2) << "both answers, every time until one is taken";
  }
  EXPECT_EQ(posts->posts(), 1);
  EXPECT_TRUE(f.dialogs->messages.empty()) << "a refused progress post shows nothing";
  EXPECT_FALSE(Shown(form().PanelWait));
  posts->post();
  QTest::qWait(100);
  EXPECT_EQ(server.requests().size(), 3u) << "taken: nothing more to send";
}

// A server that takes the post and never answers: the window goes on, and so does the hand-in.
TEST_F(RoomWindow, AServerThatNeverAnswersHoldsNeitherTheWindowNorTheHandIn) {
  std::atomic<int> silent{0};
  ThreadedHttpServer server([&](const HttpRequest&, HttpConnection& c) {
    ++silent;
    c.wait(20000);
  });
  SetEditText(form().EditServerIP, server.host());
  f.clock->current = QDateTime();
  put(1, "one");
  form().ProgressSeconds = 3600;
  form().startRoom(RoomNotes());
  ProgressPoster* posts = form().progressPosts();
  ASSERT_NE(posts, nullptr);
  posts->settleMs = 200;
  posts->post();
  EXPECT_TRUE(posts->running()) << "post() came back while the request is out";
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QTest::qWait(300);
  EXPECT_GT(ticks, 10) << "the window's timers ran meanwhile";
  EXPECT_EQ(silent.load(), 1);
  EXPECT_TRUE(posts->running());
  EXPECT_FALSE(Shown(form().PanelWait)) << "no wait panel for a progress post";

  // The hand-in goes through the hidden view; the post under way is dropped first.
  f.view("wbhttp").onLoad = [this](const Text& html) {
    if (TextPos("document.f1.submit()", html) == 0) return;
    QTimer::singleShot(2, f.form.get(), [this] {
      f.view("wbhttp").complete("http://x/cgi-bin/input", G("<html><body>完成！</body></html>"));
    });
  };
  form().submitpaper();
  EXPECT_EQ(f.terminated, 1);
  EXPECT_FALSE(posts->running());
  EXPECT_TRUE(f.dialogs->messages.size() == 1 && f.dialogs->messages[0] == st::ExamOver());
}

}  // namespace

}  // namespace exam
