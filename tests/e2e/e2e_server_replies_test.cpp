// The real window and views against a loopback stand-in for the examination server that
// answers the way a faulty or hostile server would: redirects, trickled papers, banners
// whose fields need decoding, login replies that refresh themselves, a paper that fails
// once, and login and end times that make the countdown's edge cases.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "e2e_support.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "threaded_http_server.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

using Steady = std::chrono::steady_clock;
Text G(const char* utf8) { return GbkFromUtf8(utf8); }

// Questions 1..n in two-view form, each with a text field; over 1000 bytes.
Text PaperText(int n, const Text& endTime = " 11:30") {
  Text p = "<html><head><!--endtime" + endTime + "--></head><body>";
  for (int i = 1; i <= n; ++i)
    p += "<!--NewQuestion ID=" + std::to_string(i) + " doc_no=" + std::to_string(500 + i) +
         "--><p>" + G("第") + std::to_string(i) + G("题") + "</p>" + G("※※※※※※") +
         "<p>answer <input type=text name=a" + std::to_string(i) + "></p>";
  return p + Text(1200, ' ') + "</body></html>";
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The stand-in: login, candidate page, paper and answer input, each answered by what the
// test sets (under a lock: the server answers from its own threads).
class StandIn {
 public:
  using PaperReply = std::function<void(const HttpRequest&, HttpConnection&, int paperRequest)>;

  StandIn() : m_server([this](const HttpRequest& r, HttpConnection& c) { answer(r, c); }) {}

  void setBanner(const Text& page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_banner = page;
  }
  // The reply to every answer post (default: "完成！" and nothing else, as a school's server).
  void setAnswerReply(const Text& page) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerReply = page;
  }
  void setPaper(PaperReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paper = std::move(reply);
  }
  int paperRequests() const { return m_paperRequests.load(); }
  int loginRequests() const { return m_loginRequests.load(); }
  int answerPosts() const { return m_answerPosts.load(); }
  // When the first answer post came.
  Steady::time_point firstAnswerPost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstPost;
  }
  Text host() const { return m_server.host(); }
  int connections() const { return m_server.connections(); }

 private:
  void answer(const HttpRequest& r, HttpConnection& c) {
    const std::string path = r.path();
    if (path == "/cgi-bin/login") {
      ++m_loginRequests;
      Text banner;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        banner = m_banner;
      }
      c.reply(200, "OK", banner);
    } else if (path.find("/exampaper/") != std::string::npos) {
      const int n = ++m_paperRequests;
      PaperReply paper;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        paper = m_paper;
      }
      if (paper)
        paper(r, c, n);
      else
        c.reply(404, "Not Found", "<html><body>no paper</body></html>");
    } else if (path == "/cgi-bin/input") {
      if (++m_answerPosts == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firstPost = Steady::now();
      }
      Text reply;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = m_answerReply;
      }
      c.reply(200, "OK", reply);
    } else {
      c.reply(200, "OK", "<html><body>candidate</body></html>");
    }
  }

  std::mutex m_mutex;
  Text m_banner;
  Text m_answerReply = G("<html><body>完成！</body></html>");
  PaperReply m_paper;
  std::atomic<int> m_paperRequests{0}, m_loginRequests{0}, m_answerPosts{0};
  Steady::time_point m_firstPost{};
  ThreadedHttpServer m_server;
};

Text Banner(const Text& password, const Text& time = "202612240930", const Text& extraHead = "") {
  return "<html><head>" + extraHead + "</head><body>ZEPHRAN LOGIN SUCCESS! uname=" + G("李明") +
         "+" + password + ",dept=7,time=" + time + ",</body></html>";
}

void ServePaper(StandIn& s, const Text& paper) {
  s.setPaper([paper](const HttpRequest&, HttpConnection& c, int) { c.reply(200, "OK", paper); });
}

class ServerReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the ticks a test gives, unless it starts the timer.
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
    SetEditText(f.EditServerIP, standIn.host());
    SetEditText(f.EditLogname, "stu1");
    SetEditText(f.EditPwd, "pw");
    SetEditText(f.EditDB, "zododi");
  }

  void writeIni(const std::string& lines) {
    SaveTextFile(JoinPath(ff.exeDir, "exam.ini"), "[server]\r\n" + lines);
    f.readLimits(JoinPath(ff.exeDir, "exam.ini"));
  }

  StandIn standIn;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

TEST_F(ServerReplies, ARedirectedPaperIsAnErrorNotTheLocalFile) {
  // A paper beside the program that a redirect's short body must not bring up.
  SaveTextFile(JoinPath(ff.exeDir, G("试卷格式.txt")), PaperText(2));
  standIn.setBanner(Banner("pw"));
  standIn.setPaper([](const HttpRequest&, HttpConnection& c, int) {
    c.reply(302, "Found", "<html><body>moved</body></html>", "Location: /elsewhere\r\n");
  });
  f.ButtonLoginClick();
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_EQ(ff.dialogs->messages[0],
            "Error: http://" + standIn.host() + "/cgi-bin/loadhtml/zododi/exampaper/stu1/***");
  EXPECT_TRUE(f.PaperHtml.empty());
  EXPECT_TRUE(f.page().CurrentQuestionId.empty());
  EXPECT_EQ(standIn.paperRequests(), 1);
}

TEST_F(ServerReplies, AfterAFailedDownloadTheCandidateLogsInAgain) {
  standIn.setBanner(Banner("pw"));
  const Text paper = PaperText(3);
  standIn.setPaper([paper](const HttpRequest&, HttpConnection& c, int n) {
    if (n == 1)
      c.reply(503, "Service Unavailable", "<html><body>busy</body></html>");
    else
      c.reply(200, "OK", paper);
  });
  const Text statusBefore = f.Panel2->caption();
  f.ButtonLoginClick();
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_EQ(TextPos("Error: ", ff.dialogs->messages[0]), 1);
  // The login screen again, saying what went wrong, and nothing of the failed examination.
  EXPECT_TRUE(Shown(f.PanelLogin));
  EXPECT_FALSE(f.session().ExamRunning);
  EXPECT_TRUE(f.AllowClose);
  EXPECT_FALSE(Shown(f.Panel1));
  EXPECT_FALSE(Shown(f.PanelWait));
  EXPECT_EQ(TextPos("Error: ", f.Panelloginmsg->caption()), 1);
  EXPECT_EQ(f.Panel2->caption(), statusBefore);

  // The server is back: the same screen logs in and shows the first page.
  f.ButtonLoginClick();
  EXPECT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_FALSE(Shown(f.PanelLogin));
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_EQ(f.Panel2->caption(),
            "  " + G("李明") + "! " + statusBefore + G("  结束时间：") + " 11:30");
  EXPECT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_EQ(standIn.paperRequests(), 2);
}

TEST_F(ServerReplies, BannerFieldsWithMarkupCharactersAreDecoded) {
  // The server puts the password into the page as it is; the engine's markup escapes it.
  const Text password = "a&b<1>c";
  SetEditText(f.EditPwd, password);
  standIn.setBanner(Banner(password));
  const Text paper = PaperText(2);
  standIn.setPaper([paper, password](const HttpRequest& r, HttpConnection& c, int) {
    if (PercentDecoded(r.target).find("/stu1/" + password + "/examid:7") != std::string::npos)
      c.reply(200, "OK", paper);
    else
      c.reply(404, "Not Found", "<html><body>wrong password</body></html>");
  });
  f.ButtonLoginClick();
  EXPECT_TRUE(ff.dialogs->messages.empty()) << Utf8FromGbk(ff.dialogs->messages.at(0));
  EXPECT_EQ(EditText(f.EditPwd), password);
  EXPECT_EQ(f.page().CurrentQuestionId, "1");
  ASSERT_EQ(standIn.paperRequests(), 1);
}

TEST_F(ServerReplies, ALoginReplyThatRefreshesItselfChangesNothingOnceTheExaminationRuns) {
  standIn.setBanner(Banner("pw", "202612240930", "<meta http-equiv=refresh content=\"1\">"));
  ServePaper(standIn, PaperText(3));
  f.ButtonLoginClick();
  ASSERT_EQ(f.Panelloginmsg->caption(), "loginsuccess");
  const Text status = f.Panel2->caption();
  // The candidate types; the page is not saved yet.
  Type(f.WBAns, "input[name=a1]", "typed before");
  // The reply page reloads itself in the hidden view, again and again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return standIn.loginRequests() >= 3; }, 15000));
  QTest::qWait(300);
  EXPECT_EQ(standIn.paperRequests(), 1);
  EXPECT_EQ(f.Panel2->caption(), status);
  EXPECT_EQ(Js(f.WBAns, "document.querySelector('input[name=a1]').value"), "typed before");
  EXPECT_TRUE(ff.dialogs->messages.empty());
  EXPECT_TRUE(ff.dialogs->errors.empty());
}

TEST_F(ServerReplies, ATrickledPaperEndsAtTheDeadline) {
  writeIni("deadline=2\r\n");
  standIn.setBanner(Banner("pw"));
  // A byte every 300 ms, never 9 s without data; 40 bytes if the client waits for them.
  std::atomic<int> sent{0};
  std::atomic<bool> hungUp{false};
  standIn.setPaper([&](const HttpRequest&, HttpConnection& c, int) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 40\r\n\r\n");
    for (int i = 0; i < 40; ++i) {
      const auto before = Steady::now();
      c.wait(300);
      if (Steady::now() - before < std::chrono::milliseconds(250)) {
        hungUp = true;  // the wait ended early: the client went
        return;
      }
      c.send("x");
      ++sent;
    }
  });
  f.ButtonLoginClick();
  ASSERT_EQ(ff.dialogs->messages.size(), 1u);
  EXPECT_EQ(TextPos("Error: ", ff.dialogs->messages[0]), 1);
  EXPECT_NE(TextPos("too long", f.Panelloginmsg->caption()), 0) << f.Panelloginmsg->caption();
  EXPECT_TRUE(QTest::qWaitFor([&] { return hungUp.load(); }, 5000));
  EXPECT_LT(sent.load(), 40);
  EXPECT_TRUE(Shown(f.PanelLogin));
}

TEST_F(ServerReplies, AnExaminationPastMidnightIsNotHandedInAtOnce) {
  standIn.setBanner(Banner("pw", "202612242330"));
  ServePaper(standIn, PaperText(2, " 00:30"));
  f.ButtonLoginClick();
  ASSERT_EQ(f.page().CurrentQuestionId, "1");
  EXPECT_EQ(f.countdown().MinutesLeft, 60);
  f.Timer2Timer();
  EXPECT_FALSE(f.handIn().SubmitPending);
  EXPECT_NE(f.Panel2->caption(), submit_texts::TimeUp());
  f.Timer2Timer();
  EXPECT_FALSE(f.handIn().Submitting || f.handIn().SubmitPending);
  EXPECT_EQ(standIn.answerPosts(), 0);
  EXPECT_TRUE(f.session().ExamRunning);
}

TEST_F(ServerReplies, TheHandInStartsRightAfterTheEndTime) {
  // The login at 10:29:55 by the server's clock, the end at 10:30: five seconds to go.
  standIn.setBanner(Banner("pw", "20261224102955"));
  ServePaper(standIn, PaperText(2, " 10:30"));
  f.Timer2->start();
  std::vector<Text> captions;  // the status line as it changes
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const Text c = f.Panel2->caption();
    if (captions.empty() || captions.back() != c) captions.push_back(c);
  });
  sampler.start(50);
  const auto login = Steady::now();
  f.ButtonLoginClick();
  ASSERT_EQ(f.page().CurrentQuestionId, "1");
  Type(f.WBAns, "input[name=a1]", "last words");
  ASSERT_TRUE(QTest::qWaitFor([&] { return standIn.answerPosts() > 0; }, 40000))
      << "no hand-in within 40 s of a login 5 s before the end";
  const double after = std::chrono::duration<double>(standIn.firstAnswerPost() - login).count();
  // Not before the end; seconds after it, not the minutes the ticks since start-up took.
  EXPECT_GE(after, 4.0);
  EXPECT_LE(after, 20.0);
  // The captions came in their order: the last minute, then time up.
  const Text lastMinute = submit_texts::MinutesLeftHead() + "0" + submit_texts::MinutesLeftTail();
  const auto minute = std::find(captions.begin(), captions.end(), lastMinute);
  const auto up = std::find(captions.begin(), captions.end(), submit_texts::TimeUp());
  EXPECT_NE(minute, captions.end());
  EXPECT_NE(up, captions.end());
  EXPECT_LT(minute, up);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ff.terminated == 1; }, 20000));
  EXPECT_EQ(ff.dialogs->messages.back(), submit_texts::ExamOver());
}

}  // namespace

}  // namespace exam

namespace exam {

namespace {

int AnswerFilesIn(const Text& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(folder)))
    n += e.path().filename().string().rfind("~tmp", 0) == 0 &&
         e.path().extension().string() == ".itxt";
  return n;
}

}  // namespace

// A server whose reply says it kept something else than was sent has not taken the batch: the
// files stay and the next tick sends it again. One that says nothing of what it kept (a
// school's own server) is taken at its word. Both transports: the hidden view's form, and the
// multipart body an attachment needs.
TEST_F(ServerReplies, AReplyWithAnotherDigestIsTriedAgainAndTheFilesStay) {
  struct Case {
    const char* what;
    bool attach;
    Text reply;
    bool accepted;
  } cases[] = {
      {"hidden view, another digest", false,
       G("<html><body>完成！已保存 1 道题的答卷。<!--stored "
         "sha256=0123456789abcdef--></body></html>"),
       false},
      {"multipart, another digest", true,
       G("<html><body>完成！<!--stored sha256=0123456789abcdef--><!--receipt code=AAAA-BBBB "
         "answers=2--></body></html>"),
       false},
      // last: it ends the examination (the hidden view's plain "完成！" is the other tests')
      {"multipart, no digest", true, G("<html><body>成功</body></html>"), true},
  };
  standIn.setBanner(Banner("pw"));
  ServePaper(standIn, PaperText(2));
  f.WaitPassMs = 40;
  f.ButtonLoginClick();
  ASSERT_TRUE(f.session().ExamRunning);
  Type(f.WBAns, "input[name=a1]", "mine");
  GoTo(f, "2");
  Type(f.WBAns, "input[name=a2]", "too");
  GoTo(f, "1");
  const Text work = JoinPath(ff.documents, "WORK.TXT");
  SaveTextFile(work, "my work");
  const Text second = AnswerFilePath(f.WorkDir, "stu1", 2, false);
  const Text plain = LoadTextFile(second);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(f.session().ExamRunning);
    // The second answer names an attachment or not; the page shown is the first.
    SaveTextFile(second, c.attach ? "<INPUT TYPE=FILE> " + G("上传附件=") + work + ";;" : plain);
    standIn.setAnswerReply(c.reply);
    const int before = standIn.answerPosts();
    ff.dialogs->answers = {true};
    f.BitSubmitClick();
    EXPECT_EQ(f.session().ExamRunning, !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(AnswerFilesIn(f.WorkDir), 0);
      EXPECT_EQ(ff.dialogs->messages.back(), submit_texts::ExamOver());  // no receipt line
      break;
    }
    EXPECT_EQ(AnswerFilesIn(f.WorkDir), 2);
    EXPECT_TRUE(f.handIn().SubmitPending);
    EXPECT_FALSE(f.AllowClose);
    EXPECT_NE(TextPos(submit_texts::StoredOtherwise(), f.PanelWait->caption()), 0)
        << f.PanelWait->caption();
    EXPECT_EQ(standIn.answerPosts(), before + 2);  // both tries
    EXPECT_TRUE(ff.dialogs->messages.empty());
    // The next tick tries again, and again does not take the wrong digest for an acceptance.
    f.Timer2Timer();
    EXPECT_EQ(standIn.answerPosts(), before + 4);
    EXPECT_TRUE(f.session().ExamRunning);
    HandInOf(f).SubmitPending = false;
  }
}

}  // namespace exam
