// The login through the hidden view and the paper download, on the view double with the
// paper served from a local HTTP server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "fake_services.h"
#include "qtkit/profile.h"
#include "qtkit/qtext.h"
#include "server/login_page.h"
#include "threaded_http_server.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }
// What the message line says when no reply came at all.
Text NoReply() { return G("无法连接考试服务器，请检查网络或举手示意监考老师。"); }

const char* const kPaperPath = "/cgi-bin/loadhtml/zododi/exampaper/stu1/pw/examid:7";

// Questions 1..n in two-view form (or single-view without separators), over 1000 bytes.
Text MakePaper(int n, bool twoViews = true, const Text& extra = "") {
  Text p = "<html><head><!--endtime 11:30--></head><body>" + extra + "<img src=\"/img/logo.gif\">";
  for (int i = 1; i <= n; ++i) {
    p += "<!--NewQuestion ID=" + std::to_string(i) + " doc_no=" + std::to_string(100 + i) +
         "--><p>" + G("第") + std::to_string(i) + G("题") + "</p>";
    if (twoViews) p += G("※※※※※※");
    p += "<p>answer " + std::to_string(i) + " <textarea name=a></textarea></p>";
  }
  p += Text(1200, ' ') + "</body></html>";
  return p;
}

Text Banner(const Text& password = "pw", const Text& dept = "7",
            const Text& time = "202612240930") {
  return "<html><head></head><body>ZEPHRAN LOGIN SUCCESS! uname=" + G("李明") + "+" + password +
         ",dept=" + dept + ",time=" + time + ",</body></html>";
}

// A created window with short passes and the login boxes filled in.
void Prepare(TForm1& g, const Text& server, const Text& password = "pw") {
  g.FormCreate();
  g.WaitPassMs = 20;
  SetEditText(g.EditServerIP, server);
  SetEditText(g.EditLogname, "stu1");
  SetEditText(g.EditPwd, password);
  SetEditText(g.EditDB, "zododi");
}

class LoginWindow : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(f, server.host()); }

  Text loginUrl() const { return "http://" + server.host() + "/cgi-bin/login?ZEPHRAN6.2"; }

  // The hidden view answers each login page with the next reply, delayMs later, as the
  // browser would after posting the form.
  void answerLogins(std::vector<Text> replies, int delayMs = 30, Text url = "") {
    if (url.empty()) url = loginUrl();
    auto queue = std::make_shared<std::vector<Text>>(std::move(replies));
    http.onLoad = [this, queue, delayMs, url](const Text&) {
      if (queue->empty()) return;
      const Text reply = queue->front();
      queue->erase(queue->begin());
      QTimer::singleShot(delayMs, [this, url, reply] { http.complete(url, reply); });
    };
  }

  void servePaper(const Text& paper, int status = 200) {
    server.setReply(kPaperPath, {status, paper});
  }

  ThreadedHttpServer server;
  FakeForm ff;
  TForm1& f = *ff.form;
  FakeBrowserView& http = ff.view("wbhttp");
};

TEST_F(LoginWindow, RefusalShowsTheReplyForTheWholeWaitAndKeepsIt) {
  const Text refusal = G("用户名或密码错误");
  answerLogins({"<html><body>" + refusal + "</body></html>"});
  std::vector<Text> seen;  // the wait panel's caption while the wait runs
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (Shown(f.PanelWait)) seen.push_back(f.PanelWait->caption());
  });
  sampler.start(5);

  f.ButtonLoginClick();

  ASSERT_EQ(http.loads.size(), 1u);
  EXPECT_EQ(http.loads[0], LoginPage(server.host(), "stu1", "pw", "zododi"));
  // The server's reason stays on the message line; the refused password is gone.
  EXPECT_EQ(f.Panelloginmsg->caption(), refusal);
  EXPECT_EQ(EditText(f.EditPwd), "");
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_TRUE(Shown(f.PanelLogin));
  EXPECT_FALSE(f.session().ExamRunning);
  EXPECT_TRUE(f.AllowClose);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().substr(0, G("正在登录").size()), G("正在登录"));
  // The reply stays on the panel until the passes are used up (only the tick's dots grow).
  EXPECT_EQ(seen.back().substr(0, refusal.size()), refusal);
  const size_t refusalSamples = std::count_if(
      seen.begin(), seen.end(), [&](const Text& c) { return c.rfind(refusal, 0) == 0; });
  EXPECT_GT(refusalSamples, seen.size() / 2);
  EXPECT_TRUE(server.targets().empty());
}

TEST_F(LoginWindow, SuccessEndsTheWaitAtOnceAndShowsTheFirstQuestion) {
  servePaper(MakePaper(3));
  answerLogins({Banner()});
  f.WaitPassMs = 5000;  // a full wait would take 105 s
  // The candidate page is asked for once the wait says the paper is loading.
  Text captionAtInfoPage;
  ff.view("WBUser").onNavigate = [&](const Text&) {
    captionAtInfoPage = Shown(f.PanelWait) ? f.PanelWait->caption() : "hidden";
  };

  QElapsedTimer clock;
  clock.start();
  f.ButtonLoginClick();
  // Ended inside its first pass: nothing else could make the click return before 5 s.
  EXPECT_LT(clock.elapsed(), 5000);

  EXPECT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  EXPECT_EQ(captionAtInfoPage, G("加载试卷"));
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_FALSE(Shown(f.PanelLogin));
  EXPECT_TRUE(Shown(f.Panel1));
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_FALSE(f.AllowClose);
  EXPECT_EQ(f.session().LoginDept, "7");
  EXPECT_EQ(f.session().LoginTime, "202612240930");
  EXPECT_EQ(f.countdown().MinutesLeft, 120);
  EXPECT_EQ(f.EndTime, " 11:30");
  EXPECT_EQ(f.Panel2->caption().substr(0, 2 + G("李明").size() + 2), "  " + G("李明") + "! ");
  const Text endNote = G("  结束时间：") + " 11:30";
  EXPECT_EQ(f.Panel2->caption().substr(f.Panel2->caption().size() - endNote.size()), endNote);

  EXPECT_EQ(server.targets(), std::vector<std::string>{kPaperPath});
  ASSERT_EQ(ff.view("WBUser").navigations.size(), 1u);
  EXPECT_EQ(ff.view("WBUser").navigations[0],
            server.host() + "/cgi-bin/loadhtml/zododi/userMsg/stu1/pw");
  EXPECT_EQ(EditText(f.EditServerIP), "http://" + server.host());
  EXPECT_NE(TextPos(" src=\"http://" + server.host() + "/img/logo.gif\"", f.PaperHtml), 0);

  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_EQ(f.page().DocNoList, "docno1=101,");
  EXPECT_TRUE(ff.dialogs->messages.empty());
  ASSERT_FALSE(ff.view("WB1").loads.empty());
  EXPECT_EQ(ff.view("WB1").loads.back(),
            "<!--NewQuestion ID=1 doc_no=101--><p>" + G("第1题") + "</p>");
  EXPECT_EQ(ff.view("WBAns").loads.back(), "<p>answer 1 <textarea name=a></textarea></p>");
  EXPECT_TRUE(Shown(f.Splitter1));
  EXPECT_FALSE(f.NoPaste);
  EXPECT_FALSE(f.TextPaperMode);
}

TEST_F(LoginWindow, PasswordSegmentReplacesTheBoxAndGoesIntoThePaperUrl) {
  server.setReply("/cgi-bin/loadhtml/zododi/exampaper/stu1/newpw/examid:7", {200, MakePaper(1)});
  answerLogins({Banner("newpw")});
  f.ButtonLoginClick();
  EXPECT_EQ(EditText(f.EditPwd), "newpw");
  EXPECT_EQ(server.targets(),
            std::vector<std::string>{"/cgi-bin/loadhtml/zododi/exampaper/stu1/newpw/examid:7"});
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
}

TEST_F(LoginWindow, PasswordWithUrlCharactersStillGetsThePaper) {
  SetEditText(f.EditPwd, "p#w?1%");
  server.setReply("/cgi-bin/loadhtml/zododi/exampaper/stu1/p%23w%3F1%25/examid:7",
                  {200, MakePaper(1)});
  answerLogins({Banner("p#w?1%")});
  f.ButtonLoginClick();
  EXPECT_EQ(server.targets(), std::vector<std::string>{
                                  "/cgi-bin/loadhtml/zododi/exampaper/stu1/p%23w%3F1%25/examid:7"});
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_TRUE(ff.dialogs->messages.empty());
}

TEST_F(LoginWindow, LateSuccessStillLogsIn) {
  servePaper(MakePaper(2));
  answerLogins({Banner()}, 800);  // the wait gives up after about 21 x 20 ms
  f.ButtonLoginClick();
  EXPECT_EQ(f.Panelloginmsg->caption(), NoReply());
  EXPECT_EQ(EditText(f.EditPwd), "pw");  // nothing refused it
  EXPECT_FALSE(f.session().ExamRunning);

  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page().CurrentQuestionId == "1"; }, 10000));
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_FALSE(Shown(f.PanelLogin));
  EXPECT_EQ(f.Panelloginmsg->caption(), NoReply());
  EXPECT_EQ(server.targets().size(), 1u);
}

TEST_F(LoginWindow, AnHttpsAddressKeepsItsScheme) {
  // The server here speaks plain HTTP: the client's TLS greeting fails there, which shows
  // that the paper was asked for over https at the address typed.
  SetEditText(f.EditServerIP, "https://" + server.host() + "/");
  f.IdHTTP1.readTimeoutMs = 1000;  // the greeting is never answered
  answerLogins({Banner()}, 30, "https://" + server.host() + "/cgi-bin/login?ZEPHRAN6.2");
  f.ButtonLoginClick();
  ASSERT_EQ(http.loads.size(), 1u);
  EXPECT_NE(
      TextPos("action=\"https://" + server.host() + "//cgi-bin/login?ZEPHRAN6.2\"", http.loads[0]),
      0)
      << http.loads[0];
  EXPECT_EQ(EditText(f.EditServerIP), "https://" + server.host());
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_EQ(ff.dialogs->messages[0],
            "Error: https://" + server.host() + "/cgi-bin/loadhtml/zododi/exampaper/stu1/***");
  EXPECT_GE(server.connections(), 1);
  EXPECT_TRUE(server.targets().empty());  // no plain request reached it
}

TEST_F(LoginWindow, NestedLoginEndsTheOuterWaitWhenItsWaitEnds) {
  const Text first = "<html><body>first refusal</body></html>";
  const Text second = "<html><body>second refusal</body></html>";
  answerLogins({first, second});
  Text inner;
  // A second click while the first waits: its wait runs inside the first one.
  QTimer::singleShot(60, [&] { inner = f.weblogin(); });
  f.ButtonLoginClick();

  EXPECT_EQ(http.loads.size(), 2u);
  EXPECT_EQ(inner, "second refusal");
  // The outer wait found its panel hidden by the inner one: it reports the view's text.
  EXPECT_EQ(f.Panelloginmsg->caption(), "second refusal");
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_FALSE(f.session().ExamRunning);
}

TEST_F(LoginWindow, NestedLoginThatSucceedsEndsBothWaits) {
  servePaper(MakePaper(1));
  answerLogins({"<html><body>no</body></html>", Banner()});
  Text inner;
  QTimer::singleShot(60, [&] { inner = f.weblogin(); });
  f.ButtonLoginClick();
  EXPECT_EQ(inner, "loginsuccess");
  EXPECT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
}

TEST_F(LoginWindow, RepliesFromOtherAddressesAreNotLogins) {
  answerLogins({Banner()}, 30, "http://" + server.host() + "/elsewhere");
  f.ButtonLoginClick();
  EXPECT_EQ(f.Panelloginmsg->caption(), NoReply());
  EXPECT_FALSE(f.session().ExamRunning);
  EXPECT_TRUE(Shown(f.PanelLogin));

  // about:blank changes nothing, wherever the wait panel stands.
  f.PanelWait->setCaption("before");
  http.complete("about:blank", Banner());
  EXPECT_EQ(f.PanelWait->caption(), "before");
  EXPECT_FALSE(f.session().ExamRunning);
  // The reply's URL is compared without regard to ASCII case.
  servePaper(MakePaper(1));
  http.complete("HTTP://" + server.host() + "/CGI-BIN/LOGIN?ZEPHRAN6.2", Banner());
  EXPECT_TRUE(f.session().ExamRunning);
}

TEST_F(LoginWindow, AnswerPostReply) {
  struct Case {
    Text body, caption;
  } cases[] = {
      {"<html><body>" + G("提交完成！谢谢") + "</body></html>", "ok"},
      {"<html><body>" + G("数据库错误") + "</body></html>", G("数据库错误")},
  };
  for (const Case& c : cases) {
    f.PanelWait->setCaption(G("正在提交"));
    http.complete("http://h/cgi-bin/input?x", c.body);
    EXPECT_EQ(f.PanelWait->caption(), c.caption);
  }
  // A reply that cannot be read is no acceptance, and no error in the middle of the wait.
  f.PanelWait->setCaption(G("正在提交"));
  http.failReads = true;
  EXPECT_NO_THROW(f.wbhttpDocumentComplete("http://h/cgi-bin/input?x"));
  EXPECT_EQ(f.PanelWait->caption(), "");
}

TEST_F(LoginWindow, EnterKeys) {
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.EditLogname->setFocus();
  f.EditLognameKeyDown(65);
  EXPECT_TRUE(f.EditLogname->hasFocus());
  f.EditLognameKeyDown(13);
  EXPECT_TRUE(f.EditPwd->hasFocus());

  f.EditPwdKeyDown(65);
  EXPECT_TRUE(http.loads.empty());
  answerLogins({"<html><body>no</body></html>"});
  f.EditPwdKeyDown(13);
  EXPECT_EQ(http.loads.size(), 1u);
  EXPECT_EQ(f.Panelloginmsg->caption(), "no");
}

// ---- the paper download ----

TEST_F(LoginWindow, ExamIniKeepsItsContentAndGetsOnlyChangedKeys) {
  const Text ini = JoinPath(f.ExeDir, "exam.ini");
  const Text typed = server.host() + "/";  // as typed: with the slash normalisation drops
  SetEditText(f.EditServerIP, typed);
  SaveTextFile(ini, "; school settings\n[server]\nIP=" + typed + "\ndb=other\n[extra]\nk=v\n");
  servePaper(MakePaper(1));
  answerLogins({Banner()});
  f.ButtonLoginClick();
  ASSERT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  EXPECT_EQ(ReadProfileString(ini, "server", "ip", "?"), typed);
  EXPECT_EQ(ReadProfileString(ini, "server", "db", "?"), "zododi");
  EXPECT_EQ(ReadProfileString(ini, "extra", "k", "?"), "v");
  EXPECT_NE(TextPos("; school settings", LoadTextFile(ini)), 0);
  EXPECT_EQ(ff.view("WBUser").navigations.at(0),
            typed + "/cgi-bin/loadhtml/zododi/userMsg/stu1/pw");

  // Nothing changed: the file is not rewritten at all.
  FakeForm again;
  TForm1& g = *again.form;
  Prepare(g, typed);
  const Text ini2 = JoinPath(g.ExeDir, "exam.ini");
  SaveTextFile(ini2, "[server]\nip=" + typed + "\ndb=zododi\n");
  struct stat kept {};
  ASSERT_EQ(stat(Utf8FromGbk(ini2).c_str(), &kept), 0);
  FakeBrowserView& http2 = again.view("wbhttp");
  const Text url = loginUrl();
  http2.onLoad = [&](const Text&) {
    QTimer::singleShot(10, [&] { http2.complete(url, Banner()); });
  };
  g.ButtonLoginClick();
  ASSERT_EQ(g.Panelloginmsg->caption(), "loginsuccess");
  struct stat after {};
  ASSERT_EQ(stat(Utf8FromGbk(ini2).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, kept.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, kept.st_mtim.tv_nsec);
}

TEST_F(LoginWindow, SettingsThatCannotBeStoredDoNotKeepThePaperAway) {
  // A folder where the settings file should be: it can be neither read nor replaced.
  ASSERT_TRUE(std::filesystem::create_directory(NativePath(JoinPath(f.ExeDir, "exam.ini"))));
  servePaper(MakePaper(2));
  answerLogins({Banner()});
  f.ButtonLoginClick();
  EXPECT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  EXPECT_TRUE(ff.dialogs->errors.empty());
  EXPECT_TRUE(ff.dialogs->messages.empty());
  EXPECT_EQ(server.targets(), std::vector<std::string>{kPaperPath});
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
}

TEST_F(LoginWindow, ShortReplyIsReplacedByTheLocalPaperFile) {
  servePaper("<html><body>short</body></html>");
  SaveTextFile(JoinPath(f.ExeDir, G("试卷格式.txt")), MakePaper(2, true, "local paper"));
  answerLogins({Banner()});
  f.ButtonLoginClick();
  EXPECT_NE(TextPos("local paper", f.PaperHtml), 0);
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_TRUE(ff.dialogs->messages.empty());
}

TEST_F(LoginWindow, FailuresShowTheAddressWithoutThePassword) {
  struct Case {
    const char* what;
    int status;
    Text body;
  } cases[] = {
      {"refused GET", 404, "<html><body>not found</body></html>"},
      {"redirect", 302, "<html><body>moved</body></html>"},
      {"redirect with a long body", 301, "<html><body>" + MakePaper(2) + "</body></html>"},
      {"short reply, no local file", 200, "<html><body>short</body></html>"},
  };
  for (const Case& c : cases) {
    FakeForm one;
    TForm1& g = *one.form;
    Prepare(g, server.host(), "s3cret");
    server.setReply("/cgi-bin/loadhtml/zododi/exampaper/stu1/s3cret/examid:7", {c.status, c.body});
    FakeBrowserView& h = one.view("wbhttp");
    const Text url = loginUrl();
    h.onLoad = [&](const Text&) {
      QTimer::singleShot(10, [&] { h.complete(url, Banner("s3cret")); });
    };
    g.ButtonLoginClick();
    ASSERT_EQ(one.dialogs->messages.size(), 1u) << c.what;
    EXPECT_EQ(one.dialogs->messages[0],
              "Error: http://" + server.host() + "/cgi-bin/loadhtml/zododi/exampaper/stu1/***")
        << c.what;
    // Without a paper the candidate is back on the login screen, told why.
    EXPECT_FALSE(g.session().ExamRunning) << c.what;
    EXPECT_TRUE(g.AllowClose) << c.what;
    EXPECT_TRUE(Shown(g.PanelLogin)) << c.what;
    EXPECT_FALSE(Shown(g.Panel1)) << c.what;
    EXPECT_EQ(TextPos(one.dialogs->messages[0], g.Panelloginmsg->caption()), 1) << c.what;
    EXPECT_EQ(TextPos("s3cret", g.Panelloginmsg->caption()), 0) << c.what;
    EXPECT_EQ(one.terminated, 0) << c.what;
    EXPECT_TRUE(g.page().CurrentQuestionId.empty()) << c.what;
  }
}

TEST_F(LoginWindow, PaperWithoutQuestionMarkersEndsTheProgram) {
  servePaper("<html><body>" + Text(1500, 'x') + "</body></html>");
  answerLogins({Banner()});
  f.ButtonLoginClick();
  EXPECT_EQ(ff.dialogs->messages, std::vector<Text>{G("试卷格式错误！")});
  EXPECT_EQ(ff.terminated, 1);
}

TEST_F(LoginWindow, PaperMarkers) {
  servePaper(MakePaper(2, false, "<!--nopaste--><!--submit text paper-->"));
  answerLogins({Banner("pw", "7", "2026122410")});  // too short a time: 120 minutes stay
  f.ButtonLoginClick();
  EXPECT_TRUE(f.NoPaste);
  EXPECT_TRUE(f.TextPaperMode);
  EXPECT_EQ(f.countdown().MinutesLeft, 120);
  // No separator: single-view mode, the answer view alone.
  EXPECT_FALSE(Shown(f.Splitter1));
  EXPECT_EQ(f.WB1->widget()->maximumHeight(), 0);
  EXPECT_TRUE(ff.view("WB1").loads.empty());
  EXPECT_EQ(ff.view("WBAns").loads.back(),
            "<p>" + G("第1题") + "</p><p>answer 1 <textarea name=a></textarea></p>");
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
}

TEST_F(LoginWindow, EndTimeWithoutColon) {
  Text paper = MakePaper(1);
  paper = ReplaceAll(paper, "<!--endtime 11:30-->", "<!--endtime 1130-->");
  servePaper(paper);
  answerLogins({Banner()});
  f.ButtonLoginClick();
  EXPECT_EQ(f.EndTime, "x");
  EXPECT_EQ(TextPos(G("结束时间"), f.Panel2->caption()), 0);
  EXPECT_EQ(f.countdown().MinutesLeft, 120);
}

}  // namespace

}  // namespace exam
