// The login page on the real engine: what the candidate typed reaches the server exactly,
// markup characters and GBK included.
#include <gtest/gtest.h>

#include <QTest>

#include "fake_services.h"
#include "local_http_server.h"
#include "qtkit/qtext.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }
QByteArray B(const Text& t) { return QByteArray(t.data(), static_cast<qsizetype>(t.size())); }

TEST(LoginEngine, TypedTextsArePostedExactly) {
  LocalHttpServer server;
  const Text refusal = G("密码错误");
  server.setReply(
      "/cgi-bin/login",
      {200, "text/html; charset=GBK", B("<html><body>" + refusal + "</body></html>"), {}});
  FakeForm ff(FakeForm::Views::Real);
  TForm1& f = *ff.form;
  f.FormCreate();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.WaitPassMs = 100;
  SetEditText(f.EditServerIP, "127.0.0.1:" + std::to_string(server.port()));
  SetEditText(f.EditLogname, G("中文"));
  SetEditText(f.EditPwd, "a\"b<c&d'e> <script>x</script>");
  SetEditText(f.EditDB, "zo\"do");

  Text seen;
  ff.form->wbhttp->onDocumentComplete = [&](const Text& url) {
    f.wbhttpDocumentComplete(url);
    if (TextPos("login?", url) > 0) seen = f.PanelWait->caption();
  };
  f.ButtonLoginClick();

  const auto posts = server.requestsTo("/cgi-bin/login");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].target, "/cgi-bin/login?ZEPHRAN6.2");
  EXPECT_EQ(posts[0].body,
            "user=%D6%D0%CE%C4&passwd=a%22b%3Cc%26d%27e%3E+%3Cscript%3Ex%3C%2Fscript%3E&database="
            "zo%22do");
  EXPECT_EQ(seen, refusal);
  EXPECT_EQ(f.Panelloginmsg->caption(), refusal);
  EXPECT_EQ(EditText(f.EditPwd), "");
  EXPECT_FALSE(f.session().ExamRunning);
}

// A server that is not there: the engine shows its own error page, which is no reply of the
// server's; the candidate is told what to do, and keeps the password typed.
TEST(LoginEngine, NoServerSaysSoInChinese) {
  int port = 0;
  {
    LocalHttpServer gone;  // a port that was just free, and is closed again
    port = gone.port();
  }
  FakeForm ff(FakeForm::Views::Real);
  TForm1& f = *ff.form;
  f.FormCreate();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.WaitPassMs = 100;
  SetEditText(f.EditServerIP, "127.0.0.1:" + std::to_string(port));
  SetEditText(f.EditLogname, "stu1");
  SetEditText(f.EditPwd, "pw");
  f.ButtonLoginClick();
  EXPECT_EQ(f.Panelloginmsg->caption(), G("无法连接考试服务器，请检查网络或举手示意监考老师。"));
  EXPECT_EQ(EditText(f.EditPwd), "pw");
  EXPECT_FALSE(f.session().ExamRunning);
}

}  // namespace

}  // namespace exam
