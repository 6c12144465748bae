// The request through the hidden view on the real engine: a generated page posts its form,
// the server's reply replaces it, and the result says what the server made of it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include "browser/browser_view.h"
#include "local_http_server.h"
#include "request/hidden_request.h"
#include "util/gbk.h"
#include "util/stored_digest.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }
QByteArray B(const Text& t) { return QByteArray(t.data(), static_cast<qsizetype>(t.size())); }

class HiddenRequestEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shown, as in the window: the engine holds back the scripts of a page never shown.
    host.resize(449, 400);
    view = MakeWebEngineView(&host);
    view->widget()->setGeometry(0, 0, 449, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    request.setView(view.get());
    view->onDocumentComplete = [this](const Text& url) {
      const HiddenRequest::Kind kind = HiddenRequest::ReplyKindOf(url);
      if (kind != HiddenRequest::Kind::None) request.replyCame(kind);
    };
    // A document to load the generated pages into, as at the window's start.
    bool blank = false;
    auto complete = view->onDocumentComplete;
    view->onDocumentComplete = [&blank](const Text&) { blank = true; };
    view->navigate("about:blank");
    ASSERT_TRUE(LocalHttpServer::waitFor([&] { return blank; }));
    view->onDocumentComplete = complete;
  }

  Text action(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
  Text loginPage() const {
    return "<html><body><form name=f1 id=f1 method=post action=\"" +
           action("/cgi-bin/login?ZEPHRAN6.2") +
           "\"><input name=\"user\" value=\"u1\"><input type=submit></form>"
           "<script language=javascript>document.f1.submit();</script></body></html>";
  }
  Text answerPage() const {
    return "<html><body>" + G("正在提交") + "<form name=f1 id=f1 method=post action=\"" +
           action("/cgi-bin/input?x") + "\"><textarea name=\"c2\" rows=2 cols=40>" + G("答案") +
           "</textarea><input type=submit></form>"
           "<script language=javascript>document.f1.submit();</script></body></html>";
  }
  void reply(const QByteArray& path, const Text& body, int delayMs = 0) {
    server.setReply(path, {200, "text/html; charset=GBK", B(body), {}, delayMs});
  }

  QWidget host;
  std::unique_ptr<BrowserView> view;
  LocalHttpServer server;
  HiddenRequest request;
};

TEST_F(HiddenRequestEngine, LoginAcceptedAndRefused) {
  reply("/cgi-bin/login",
        "<html><body>" + Text(kLoginBanner) + G("李明") + "+pw,dept=7,time=1,</body></html>");
  QElapsedTimer clock;
  clock.start();
  const RequestResult accepted = request.login(loginPage(), {5000, 21});
  // Ended inside its first pass: a full wait would take 105 s.
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(accepted.accepted());
  EXPECT_NE(TextPos(Text(kLoginBanner) + G("李明"), accepted.markup), 0) << accepted.markup;
  ASSERT_EQ(server.requestsTo("/cgi-bin/login").size(), 1u);
  EXPECT_EQ(server.requestsTo("/cgi-bin/login")[0].body, "user=u1");

  reply("/cgi-bin/login", G("<html><body>用户名或密码错误</body></html>"));
  const RequestResult refused = request.login(loginPage(), {100, 5});
  EXPECT_TRUE(refused.refused());
  EXPECT_EQ(refused.text, G("用户名或密码错误"));
}

TEST_F(HiddenRequestEngine,
       AnAnswerBatchAcceptedWithItsReceiptOrRefusedForAnotherDigestOrItsWords) {
  const Text sent = "00112233";
  const auto digest = [&] { return sent; };
  reply("/cgi-bin/input", G("<html><body>完成！") + StoredMarker(sent) +
                              ReceiptMarker("ABCD-EFGH", 3) + "</body></html>");
  const RequestResult accepted = request.answers(answerPage(), digest, {100, 5});
  EXPECT_TRUE(accepted.accepted()) << accepted.text;
  ASSERT_TRUE(accepted.receipt);
  EXPECT_EQ(accepted.receipt->code, "ABCD-EFGH");
  EXPECT_EQ(accepted.receipt->answers, 3);
  ASSERT_EQ(server.requestsTo("/cgi-bin/input").size(), 1u);
  EXPECT_EQ(server.requestsTo("/cgi-bin/input")[0].body, "c2=%B4%F0%B0%B8");

  reply("/cgi-bin/input", G("<html><body>完成！") + StoredMarker("ffff") + "</body></html>");
  const RequestResult other = request.answers(answerPage(), digest, {100, 5});
  EXPECT_TRUE(other.refused());
  EXPECT_TRUE(other.storedOtherwise);
  EXPECT_FALSE(other.receipt);

  reply("/cgi-bin/input", G("<html><body>数据库错误</body></html>"));
  const RequestResult refused = request.answers(answerPage(), digest, {100, 5});
  EXPECT_TRUE(refused.refused());
  EXPECT_EQ(refused.text, G("数据库错误"));
  EXPECT_FALSE(refused.storedOtherwise);
}

}  // namespace

}  // namespace exam
