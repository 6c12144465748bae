// The request through the hidden view on the view double: when its wait ends, what its result
// is, and how a request started inside another's wait ends both.
#include "request/hidden_request.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>

#include "fake_browser_view.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

const Text kLoginUrl = "http://h/cgi-bin/login?ZEPHRAN6.2";
const Text kInputUrl = "http://h/cgi-bin/input?x";

class HiddenRequestWait : public ::testing::Test {
 protected:
  HiddenRequestWait() {
    request.setView(&view);
    // As the window's handler does: every completed document that is a reply is classified.
    view.onDocumentComplete = [this](const Text& url) {
      const HiddenRequest::Kind kind = HiddenRequest::ReplyKindOf(url);
      if (kind != HiddenRequest::Kind::None) seen.push_back(request.replyCame(kind));
    };
    // Each page loaded gets the next reply, delayMs later; an empty one never comes.
    view.onLoad = [this](const Text&) {
      outstandingAtLoad = request.requestOutstanding();
      if (replies.empty()) return;
      const auto [url, body] = replies.front();
      replies.pop_front();
      if (body.empty()) return;
      QTimer::singleShot(delayMs, &host, [this, url, body] {
        view.complete(url, "<html><body>" + body + "</body></html>");
      });
    };
  }

  QWidget host;
  FakeBrowserView view{&host};
  HiddenRequest request;
  std::deque<std::pair<Text, Text>> replies;
  std::vector<RequestResult> seen;
  int delayMs = 5;
  bool outstandingAtLoad = false;
  const HiddenRequest::Waiting shortWait{20, 5};  // about 100 ms
  const HiddenRequest::Waiting longWait{5000, 21};
};

TEST_F(HiddenRequestWait, AnAcceptedReplyEndsTheWaitAtOnce) {
  struct Case {
    const char* what;
    Text url, body;
  } cases[] = {
      {"login", kLoginUrl, Text(kLoginBanner) + "x+pw,dept=1,time=2,"},
      {"answers", kInputUrl, G("完成！")},
      {"answers, the other word", kInputUrl, G("提交成功")},
  };
  for (const Case& c : cases) {
    replies = {{c.url, c.body}};
    QElapsedTimer clock;
    clock.start();
    const bool login = c.url == kLoginUrl;
    const RequestResult r = login ? request.login("<form>", longWait)
                                  : request.answers(
                                        G("正在提交"), [] { return Text(); }, longWait);
    EXPECT_LT(clock.elapsed(), 5000) << c.what;
    EXPECT_TRUE(outstandingAtLoad) << c.what;
    EXPECT_FALSE(request.requestOutstanding()) << c.what;
    EXPECT_TRUE(r.accepted()) << c.what;
    EXPECT_TRUE(request.last().accepted()) << c.what;
    if (login) {
      EXPECT_NE(TextPos(kLoginBanner, r.markup), 0) << c.what;
    }
  }
}

TEST_F(HiddenRequestWait, ARefusalWaitsEveryPassAndGivesItsText) {
  replies = {{kLoginUrl, G("密码错误")}};
  QElapsedTimer clock;
  clock.start();
  const RequestResult login = request.login("<form>", shortWait);
  EXPECT_GE(clock.elapsed(), 5 * 19);
  EXPECT_TRUE(login.refused());
  EXPECT_EQ(login.text, G("密码错误"));

  replies = {{kInputUrl, G("数据库错误")}};
  const RequestResult answers = request.answers(
      G("正在提交"), [] { return Text(); }, shortWait);
  EXPECT_TRUE(answers.refused());
  EXPECT_EQ(answers.text, G("数据库错误"));
  EXPECT_FALSE(answers.storedOtherwise);
}

TEST_F(HiddenRequestWait, NoReplyInAllThePasses) {
  replies = {{kLoginUrl, ""}};
  EXPECT_EQ(request.login("<form>", shortWait).outcome, ReplyOutcome::NoReply);
  // The answer page stays in the view: never an acceptance, whatever it says.
  replies = {{kInputUrl, ""}};
  const RequestResult r = request.answers(
      "<html><body>" + G("正在提交") + G("完成！") + "</body></html>", [] { return Text(); },
      shortWait);
  EXPECT_EQ(r.outcome, ReplyOutcome::NoReply);
  EXPECT_EQ(r.text, G("正在提交") + G("完成！"));
}

TEST_F(HiddenRequestWait, AReplyOfTheOtherKindNeitherEndsNorDecidesTheWait) {
  // A login reply that comes while an answer batch waits is no reply to the batch.
  replies = {{kLoginUrl, Text(kLoginBanner) + "x,"}};
  QElapsedTimer clock;
  clock.start();
  const RequestResult r = request.answers(
      G("正在提交"), [] { return Text(); }, shortWait);
  EXPECT_GE(clock.elapsed(), 5 * 19);
  EXPECT_EQ(r.outcome, ReplyOutcome::NoReply);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].accepted());  // still classified, for the window's handler
}

TEST_F(HiddenRequestWait, ALateReplyIsClassifiedButChangesNoResult) {
  delayMs = 300;
  replies = {{kLoginUrl, G("密码错误")}};
  const RequestResult r = request.login("<form>", shortWait);
  EXPECT_EQ(r.outcome, ReplyOutcome::NoReply);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000));
  EXPECT_TRUE(seen[0].refused());
  EXPECT_EQ(request.last().outcome, ReplyOutcome::NoReply);
}

TEST_F(HiddenRequestWait, ARequestStartedInsideAnothersWaitEndsBothWithItsResult) {
  replies = {{kLoginUrl, "first"}, {kLoginUrl, "second"}};
  RequestResult inner;
  QTimer::singleShot(40, &host, [&] { inner = request.login("<form>", shortWait); });
  const RequestResult outer = request.login("<form>", longWait);
  EXPECT_EQ(inner.text, "second");
  EXPECT_EQ(outer.text, "second");
  EXPECT_TRUE(outer.refused());
  EXPECT_FALSE(request.requestOutstanding());
}

TEST_F(HiddenRequestWait, EndStopsTheWaitAtOnce) {
  replies = {{kInputUrl, ""}};
  bool outstandingBeforeEnd = false;
  QTimer::singleShot(30, &host, [&] {
    outstandingBeforeEnd = request.requestOutstanding();
    request.end();
  });
  QElapsedTimer clock;
  clock.start();
  const RequestResult r = request.answers(
      G("正在提交"), [] { return Text(); }, longWait);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(outstandingBeforeEnd);
  EXPECT_FALSE(request.requestOutstanding());
  EXPECT_EQ(r.outcome, ReplyOutcome::NoReply);
}

}  // namespace

}  // namespace exam
