// Login banner, login refusals, the candidate page and the paper, over real HTTP.
#include <gtest/gtest.h>

#include <sstream>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

// What a browser gives as document.documentElement.innerHTML for the reply: the head and body
// markup, attribute values quoted.
std::string BrowserMarkup(std::string page) {
  auto cut = [&](const std::string& what) {
    if (size_t p = page.find(what); p != std::string::npos) page.erase(p, what.size());
  };
  cut("<html>");
  cut("</html>");
  if (size_t p = page.find("<meta charset=gbk>"); p != std::string::npos)
    page.replace(p, 18, "<meta charset=\"gbk\">");
  return page;
}

// The client's reading: text after the marker up to the next stop (or '>' or the end).
std::string ValueAfter(const std::string& s, const std::string& marker, const std::string& stop) {
  size_t p = s.find(marker);
  if (p == std::string::npos) return "";
  std::string rest = s.substr(p + marker.size());
  size_t e = rest.find(stop);
  if (e == std::string::npos) e = rest.find('>');
  return e == std::string::npos ? rest : rest.substr(0, e);
}

std::string LoginBody(const std::string& userGbk, const std::string& pwGbk,
                      const std::string& dbGbk) {
  return "user=" + FormEscape(userGbk) + "&passwd=" + FormEscape(pwGbk) +
         "&database=" + FormEscape(dbGbk);
}

}  // namespace

TEST_P(ExamServerHttp, LoginBannerCarriesEveryFieldWithinTheFirst200Bytes) {
  struct Case {
    std::string user, password, name, dept;
    bool utf8Form = false;  // the form's fields in UTF-8: the banner is GBK all the same
  } cases[] = {
      {"u01", "pw1", "张三", "c101"},
      {"李四", "口令9", "李四", "计算机"},
      {"u04", "pw4", std::string(96, 'N'), "c101"},  // the longest banner the import allows
      {"李四", "口令9", "李四", "计算机", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + (c.utf8Form ? " (UTF-8 form)" : ""));
    std::string body = c.utf8Form ? LoginBody(c.user, c.password, "zododi")
                                  : LoginBody(Gbk(c.user), Gbk(c.password), "zododi");
    HttpReply r = PostForm(loginUrl(), body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=GBK");
    std::string head = BrowserMarkup(r.body).substr(0, 200);
    ASSERT_NE(head.find("ZEPHRAN LOGIN SUCCESS! uname="), std::string::npos) << head;
    EXPECT_EQ(ValueAfter(head, "uname=", "+"), Gbk(c.name));
    size_t plus = head.find('+'), comma = head.find(',');
    ASSERT_LT(plus, comma);
    EXPECT_EQ(head.substr(plus + 1, comma - plus - 1), Gbk(c.password));
    EXPECT_EQ(ValueAfter(head, ",dept=", ","), Gbk(c.dept));
    std::string time = ValueAfter(head, ",time=", ",");
    ASSERT_EQ(time.size(), 14u) << time;
    int hour = std::stoi(time.substr(8, 2)), minute = std::stoi(time.substr(10, 2));
    EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60) << time;
    // The field's closing comma must also be inside the 200 bytes.
    EXPECT_NE(head.find(",", head.find(",time=") + 6), std::string::npos);
  }
}

TEST_P(ExamServerHttp, LoginRefusalsSayWhatWasWrongAndCarryNoBanner) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;  // UTF-8 words the page must hold
  } cases[] = {
      {"unknown user", LoginBody("nobody", "pw1", "zododi"), "考生号"},
      {"wrong password", LoginBody("u01", "pw2", "zododi"), "密码错误"},
      {"password of another candidate", LoginBody("u01", "pw3", "zododi"), "密码错误"},
      {"unknown database", LoginBody("u01", "pw1", "nodb"), "数据库"},
      {"candidate of another database", LoginBody("u03", "pw3", "zododi"), "考生号"},
      {"fields missing", "user=u01", "请填写"},
      {"not GBK", "user=%FF%FF&passwd=pw1&database=zododi", "考生号"},
      // What the client takes for a success must not come back inside a refusal.
      {"banner typed as the user",
       LoginBody("ZEPHRAN LOGIN SUCCESS! uname=a+b,dept=c,time=20260101120000,", "pw1", "zododi"),
       "考生号"},
      {"banner typed as the database",
       LoginBody("u01", "pw1", "ZEPHRAN LOGIN SUCCESS! uname=a+b,dept=c,time=20260101120000,"),
       "数据库"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply r = PostForm(loginUrl(), c.body);
    EXPECT_EQ(r.body.find("LOGIN SUCCESS"), std::string::npos);
    std::string text = examserver::Utf8FromGbkLossy(r.body);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(r.contentType, "text/html; charset=GBK");
  }
}

TEST_P(ExamServerHttp, PaperIsDeliveredByteForByteAndOnlyWithTheRightPassword) {
  std::string csUser = FormEscape(Gbk("李四")), csPw = FormEscape(Gbk("口令9")),
              csDept = FormEscape(Gbk("计算机"));
  HttpReply ok = Get(base + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101");
  EXPECT_EQ(ok.status, 200);
  EXPECT_GE(ok.body.size(), 1000u);
  EXPECT_EQ(ok.body, paper101);
  HttpReply gbk =
      Get(base + "/cgi-bin/loadhtml/zododi/exampaper/" + csUser + "/" + csPw + "/examid:" + csDept);
  EXPECT_EQ(gbk.status, 200);
  EXPECT_EQ(gbk.body, paperCs);

  struct Case {
    const char* what;
    std::string path;
    long status;
  } refused[] = {
      {"wrong password", "/cgi-bin/loadhtml/zododi/exampaper/u01/bad/examid:c101", 403},
      {"unknown user", "/cgi-bin/loadhtml/zododi/exampaper/zz/pw1/examid:c101", 403},
      {"other database", "/cgi-bin/loadhtml/exam2/exampaper/u01/pw1/examid:c101", 403},
      {"no such examination", "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c999", 403},
      {"another candidate's examination",
       "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:" + csDept, 403},
      {"own examination without a paper", "/cgi-bin/loadhtml/exam2/exampaper/u03/pw3/examid:c102",
       404},
      {"no examid", "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1", 404},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    HttpReply r = Get(base + c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.find("NewQuestion"), std::string::npos);
    EXPECT_LT(r.body.size(), 1000u);
  }
}

TEST_P(ExamServerHttp, CandidatePageShowsNameDepartmentAndNeedsThePassword) {
  HttpReply r = Get(base + "/cgi-bin/loadhtml/zododi/userMsg/" + FormEscape(Gbk("李四")) + "/" +
                    FormEscape(Gbk("口令9")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=GBK");
  EXPECT_NE(r.body.find(Gbk("李四")), std::string::npos);
  EXPECT_NE(r.body.find(Gbk("计算机")), std::string::npos);
  EXPECT_NE(r.body.find(Gbk("已就绪")), std::string::npos);

  // A browser's address bar sends the path in UTF-8; that reaches the same candidate, whose
  // number the GBK page shows in GBK.
  HttpReply utf8 = Get(base + "/cgi-bin/loadhtml/zododi/userMsg/" + FormEscape("李四") + "/" +
                       FormEscape("口令9"));
  EXPECT_EQ(utf8.status, 200);
  for (const HttpReply* page : {&r, &utf8})
    EXPECT_NE(page->body.find(Gbk("考生号：</td><td>李四</td>")), std::string::npos)
        << examserver::Utf8FromGbkLossy(page->body);

  HttpReply wrong = Get(base + "/cgi-bin/loadhtml/zododi/userMsg/u01/nope");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.body.find(Gbk("张三")), std::string::npos);
}

TEST_P(ExamServerHttp, TheLogNamesNoPasswordAndNoLineARequestForged) {
  std::ostringstream log;
  examserver::ServerOptions options;
  options.logStream = &log;
  examserver::Server logged(*store, options);
  logged.start();
  std::string at = "http://127.0.0.1:" + std::to_string(logged.port());
  PostForm(at + "/cgi-bin/login?ZEPHRAN6.2", LoginBody("u01", "pw1", "zododi"));
  PostForm(at + "/cgi-bin/login?ZEPHRAN6.2", LoginBody("u01", "wrongSecret1", "zododi"));
  PostForm(at + "/cgi-bin/login?ZEPHRAN6.2",
           LoginBody("x\r\n2030-01-01 00:00:00 FORGED", "pw1", "zododi"));
  Get(at + "/cgi-bin/loadhtml/zododi/userMsg/u01/pw1");
  Get(at + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101");
  Get(at + "/cgi-bin/loadhtml/zododi/exampaper/u01/wrongSecret2/examid:c101");
  PostForm(at + "/cgi-bin/input?%B4%F0%BE%ED",
           "c1=u01&c3=1&c6=c101&c2=A&next_record=true&database=zododi&uid=u01&runid=pw1");
  PostForm(at + "/cgi-bin/input?%B4%F0%BE%ED",
           "c1=u01&c3=1&c6=c101&c2=A&next_record=true&database=zododi&uid=u01&runid=wrongSecret3");
  logged.stop();
  std::string text = log.str();
  for (const char* secret : {"pw1", "wrongSecret1", "wrongSecret2", "wrongSecret3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  for (const char* expected : {"login ok", "login refused (wrong password)", "paper sent",
                               "paper refused", "answers stored", "answers refused"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text;
  // Seven requests that log, one line each; the line break in a user name forged none.
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_NE(line.rfind("2030-01-01", 0), 0u) << line;
  EXPECT_EQ(count, 7) << text;
  EXPECT_NE(text.find("user=x??2030-01-01 00:00:00 FORGED"), std::string::npos) << text;
}

// Every test above runs on each storage.
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerHttp, ::testing::ValuesIn(kStorages), StorageName);
