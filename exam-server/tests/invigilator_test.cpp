// The invigilator's side: papers checked before import, the hand-in that closes the login, the
// live page behind its password, and the marking reports of the export.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "admin/paper_check.h"
#include "gbk.h"
#include "password.h"
#include "report/report.h"
#include "room.h"
#include "server_fixture.h"

using namespace examtest;
namespace fs = std::filesystem;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK

// A two-view paper of the given pages (UTF-8 here, GBK on return), padded past 1000 bytes.
std::string Paper(const std::string& pagesUtf8, const std::string& head = "<!--endtime 11:30-->") {
  std::string p = "<html><body>" + head + "\r\n" + pagesUtf8 + "</body></html>\r\n";
  while (p.size() < 1200) p += "<!-- 填充 -->\r\n";
  return Gbk(p);
}

std::string Page(int n, const std::string& docNo, const std::string& answer = "◎A 北京 ◎B 上海") {
  return "<!--NewQuestion ID=" + std::to_string(n) + " doc_no=" + docNo + "--><p>第" +
         std::to_string(n) + "题</p>\r\n※※※※※※\r\n" + answer + "\r\n";
}

bool HasFault(const examserver::PaperReport& r, const std::string& part) {
  for (auto& f : r.faults)
    if (f.find(part) != std::string::npos) return true;
  return false;
}

// A form-post batch as the hidden view sends it; last closes the hand-in the way the client's
// last batch does (one next_record more).
std::string Batch(const std::string& user, const std::string& pw,
                  const std::vector<std::pair<std::string, std::string>>& answers, bool last) {
  std::string b;
  for (auto& [doc, text] : answers)
    b += "c1=" + FormEscape(user) + "&c3=" + doc + "&c6=c101&c2=" + FormEscape(text) +
         "&next_record=true&";
  if (last) b += "next_record=true&";
  return b + "database=zododi&uid=" + FormEscape(user) + "&runid=" + FormEscape(pw);
}

struct Reply {
  long status = 0;
  std::string body, headers;
};

size_t Append(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

// A request that shows the reply's headers and can send a cookie.
Reply Request(const std::string& url, const std::string& postBody = "", bool post = false,
              const std::string& cookie = "") {
  Reply r;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
  if (!cookie.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, cookie.c_str());
  if (post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody.size()));
  }
  CURLcode rc = curl_easy_perform(h);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(h);
  return r;
}

std::string CookieOf(const Reply& r) {
  size_t p = r.headers.find("exam_invigilator=");
  if (p == std::string::npos) return "";
  size_t e = r.headers.find(';', p);
  return r.headers.substr(p, e - p);
}

// A page's script or style file as it is in exam-server/resources.
std::string ResourceFile(const char* name) {
  std::ifstream in(fs::path(EXAM_SERVER_RESOURCES_DIR) / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(PaperCheck, NamesEachFaultTheClientWouldStumbleOn) {
  struct Case {
    const char* what;
    std::string paper;
    std::string fault;  // empty: no fault
  } cases[] = {
      {"a sound paper", Paper(Page(1, "101") + Page(2, "102")), ""},
      {"marker without a blank", Paper(Page(1, "101") + "<!--NewQuestion ID=2-->x\r\n※※※※※※\r\ny"),
       "no blank after the number"},
      {"no doc_no", Paper(Page(1, "101") + "<!--NewQuestion ID=2 --><p>q</p>※※※※※※◎A"),
       "question 2: no doc_no"},
      {"doc_no not a number", Paper(Page(1, "abc")), "not a number"},
      {"no separator on one page of a two-view paper",
       Paper(Page(1, "101") + "<!--NewQuestion ID=2 doc_no=102--><p>q</p>◎A 1" + Page(3, "103")),
       "question 2: no separator"},
      {"duplicate number", Paper(Page(1, "101") + Page(1, "102")), "appears twice"},
      {"duplicate doc_no", Paper(Page(1, "101") + Page(2, "101")), "already question 1"},
      {"missing question", Paper(Page(1, "101") + Page(3, "103")), "question 2 is missing"},
      {"end time without a colon", Paper(Page(1, "101"), "<!--endtime 1130-->"), "end time"},
      {"end time out of range", Paper(Page(1, "101"), "<!--endtime 25:30-->"), "end time"},
      {"end time too short for the countdown", Paper(Page(1, "101"), "<!--endtime9:30-->"),
       "end time"},
      {"single-view page without an answer element",
       Gbk("<html><body><!--endtime 11:30--><!--NewQuestion ID=1 doc_no=9--><p>q</p>"
           "<div>answer</div></body></html>" +
           std::string(1100, ' ')),
       "no answer element"},
      {"too short", Gbk("<!--NewQuestion ID=1 doc_no=1-->※※※※※※"), "only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = examserver::CheckPaper(c.paper);
    if (c.fault.empty()) {
      EXPECT_TRUE(r.faults.empty()) << r.faults[0];
    } else {
      EXPECT_TRUE(HasFault(r, c.fault)) << (r.faults.empty() ? "no fault" : r.faults[0]);
    }
  }
}

// Text before the first question is never shown; the check says so, and where it can go. A
// head, a title, styles, scripts and comments there are no such text.
TEST(PaperCheck, SaysThatTextBeforeTheFirstQuestionIsNeverShown) {
  struct Case {
    const char* what;
    std::string head;
    bool warned;
  } cases[] = {
      {"a notice block", "<div><h2>考试须知</h2><p>1. 请勿交谈。</p></div>", true},
      {"a plain line", "请认真作答", true},
      {"markers and comments only", "<!--endtime 11:30--><!-- 说明 -->", false},
      {"a style and a script", "<style>p{color:red}</style><script>var x='文字';</script>", false},
      {"blanks and a full-width blank", " \r\n　&nbsp;<br>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = examserver::CheckPaper(Paper(Page(1, "101"), c.head));
    EXPECT_TRUE(r.faults.empty()) << r.faults[0];  // warned, not refused
    std::string warning;
    for (const std::string& w : r.warnings)
      if (w.find("before the first question") != std::string::npos) warning = w;
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
    if (c.warned) {
      EXPECT_NE(warning.find("never shown"), std::string::npos);
      EXPECT_NE(warning.find("question 1's question part"), std::string::npos);
    }
  }
  // The title in the head is the window's business, not a page's text.
  auto titled = examserver::CheckPaper(
      Gbk("<html><head><title>测验</title></head><body><!--endtime 11:30-->") +
      Gbk(Page(1, "101")) + std::string(1100, ' '));
  for (const std::string& w : titled.warnings)
    EXPECT_EQ(w.find("before the first question"), std::string::npos) << w;
}

TEST(PaperCheck, ListsQuestionsWithDocNoAndKinds) {
  std::string pages = Page(1, " 1201 ") + Page(2, "1202", "□A 甲 □B 乙") +
                      Page(3, "1203", "<p>（1）<input type=text name=c2a></p>") +
                      Page(4, "1204", "<p>直接作答</p>") +
                      Page(5, "1205", "<input type=file name=c2><script>f()</script>") +
                      Page(6, "1206", "<!--DrawPad--><p>手写</p>");
  auto r = examserver::CheckPaper(Paper(pages + "<!--nopaste--><!--submit text paper-->"));
  ASSERT_TRUE(r.faults.empty()) << r.faults[0];
  EXPECT_TRUE(r.twoView);
  EXPECT_TRUE(r.noPaste);
  EXPECT_TRUE(r.textPaper);
  EXPECT_EQ(examserver::ReadableEndTime(" 11:30"), "11:30");
  ASSERT_EQ(r.questions.size(), 6u);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"1201", "single choice"}, {"1202", "multiple choice"}, {"1203", "fields"},
      {"1204", "editable page"}, {"1205", "upload"},          {"1206", "pad"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(r.questions[i].number, static_cast<int>(i + 1));
    EXPECT_EQ(r.questions[i].docNo, expected[i].first);  // blanks removed, as the client does
    ASSERT_FALSE(r.questions[i].kinds.empty());
    EXPECT_EQ(r.questions[i].kinds[0], expected[i].second);
  }
}

TEST(PaperImport, RefusesAFaultyPaperAndConvertsUtf8) {
  auto dir = MakeTempDir();
  auto store = examserver::OpenStore((dir / "d.db").string());
  // Today's fault: a paper without doc_no imported, and the candidate got error boxes.
  WriteFile(dir / "nodoc.htm", Paper("<!--NewQuestion ID=1 --><p>q</p>※※※※※※◎A"));
  try {
    examserver::ImportPaper(*store, dir / "nodoc.htm", "db", "c1");
    ADD_FAILURE() << "imported";
  } catch (const examserver::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("no doc_no"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(store->paper("db", "c1"));

  std::string utf8 = "\xEF\xBB\xBF<html><head><meta charset=utf-8></head><body>" + Page(1, "7") +
                     "</body></html>" + std::string(1000, ' ');
  WriteFile(dir / "u.htm", utf8);
  EXPECT_THROW(examserver::ImportPaper(*store, dir / "u.htm", "db", "c1"),
               examserver::ImportError);  // taken for GBK it is not valid
  examserver::ImportPaper(*store, dir / "u.htm", "db", "c1", examserver::PaperEncoding::Utf8);
  auto stored = store->paper("db", "c1");
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find(Gbk("※※※※※※")), std::string::npos);
  EXPECT_NE(stored->find("charset=gbk"), std::string::npos);
  EXPECT_EQ(stored->find("\xEF\xBB\xBF"), std::string::npos);

  WriteFile(dir / "emoji.htm", utf8 + "\xF0\x9F\x98\x80");  // no GBK form
  try {
    examserver::ImportPaper(*store, dir / "emoji.htm", "db", "c2", examserver::PaperEncoding::Utf8);
    ADD_FAILURE() << "imported";
  } catch (const examserver::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("no GBK form"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST(HandIn, OnlyTheClientsLastBatchEndsTheHandIn) {
  auto fields = [](std::vector<std::string> names) {
    std::vector<examserver::FormField> out;
    for (auto& n : names) out.push_back({n, "v", std::nullopt, ""});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool ends;
  } cases[] = {
      {"last batch, form post",
       {"c1", "c3", "c6", "c2", "next_record", "next_record", "database", "uid", "runid"},
       true},
      {"last batch, multipart",
       {"tmp1", "database", "uid", "runid", "submit", "c1", "c3", "c6", "c2", "next_record", "c1",
        "c3", "c6", "c2", "next_record", "next_record"},
       true},
      {"cut by size, closed by the terminator",
       {"c1", "c3", "c6", "c2", "next_record", "c1", "c3", "c6", "c2", "next_record", "database"},
       false},
      {"cut by size, one record", {"c1", "c3", "c6", "c2", "database", "uid", "runid"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(examserver::EndsHandIn(fields(c.names)), c.ends);
  }
}

TEST_P(ExamServerHttp, AfterAnAcceptedHandInLoginWaitsForTheInvigilator) {
  auto login = [&] { return PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body; };
  ASSERT_NE(login().find("LOGIN SUCCESS"), std::string::npos);
  // A batch cut by size is not a hand-in: a client that crashes after it comes back.
  ASSERT_NE(PostForm(inputUrl(), Batch("u01", "pw1", {{"1001", "A"}}, false)).body.find(kDone),
            std::string::npos);
  ASSERT_NE(login().find("LOGIN SUCCESS"), std::string::npos);
  ASSERT_NE(PostForm(inputUrl(), Batch("u01", "pw1", {{"1001", "A"}, {"1002", "B"}}, true))
                .body.find(kDone),
            std::string::npos);
  std::string refused = examserver::Utf8FromGbkLossy(login());
  EXPECT_EQ(refused.find("LOGIN SUCCESS"), std::string::npos);
  EXPECT_NE(refused.find("已于"), std::string::npos) << refused;
  EXPECT_NE(refused.find("联系监考老师"), std::string::npos);
  // The client's second try of its last batch (its reply lost) is still accepted.
  EXPECT_NE(PostForm(inputUrl(), Batch("u01", "pw1", {{"1001", "A"}, {"1002", "B"}}, true))
                .body.find(kDone),
            std::string::npos);
  // Another candidate is not touched.
  EXPECT_NE(PostForm(loginUrl(), "user=u04&passwd=pw4&database=zododi").body.find("LOGIN SUCCESS"),
            std::string::npos);
  examserver::Room room(*store);
  EXPECT_TRUE(store->reopen("zododi", "u01", "test"));
  EXPECT_NE(login().find("LOGIN SUCCESS"), std::string::npos);
  EXPECT_FALSE(store->reopen("zododi", "u01", "test"));
  auto rows = room.rows();
  auto it = std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.user == "u01"; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ(it->logins, 3);
  EXPECT_EQ(it->refusedLogins, 1);
  EXPECT_EQ(it->lastAddress, "127.0.0.1");
  EXPECT_EQ(it->answers, 2);
  EXPECT_FALSE(it->handIn);
}

TEST_P(ExamServerHttp, GuessingTheLivePagesPasswordSlowsTheGuesserDown) {
  examserver::Room(*store).setInvigilatorPasswordHash(
      examserver::HashPassword("room-secret-1", 1000));
  const std::string login = base + "/invigilator/login";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Request(login, "password=guess" + std::to_string(i), true).status, 403);
  // From here on each check waits: at once, even the right password gets no session.
  Reply slowed = Request(login, "password=room-secret-1", true);
  EXPECT_EQ(slowed.status, 429);
  EXPECT_EQ(CookieOf(slowed), "");
  EXPECT_NE(slowed.body.find("秒后再试"), std::string::npos);
  // Once the wait is over the invigilator gets in; nothing was locked.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  Reply ok = Request(login, "password=room-secret-1", true);
  EXPECT_EQ(ok.status, 303);
  EXPECT_FALSE(CookieOf(ok).empty());
}

TEST_P(ExamServerHttp, LivePageNeedsThePasswordAndKeepsItOutOfUrls) {
  std::string page = base + "/invigilator/";
  // No password set yet: the page says how to set one, and nothing gets in.
  Reply first = Request(page);
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("invigilator-password"), std::string::npos);
  EXPECT_EQ(Request(base + "/invigilator/login", "password=", true).status, 403);
  examserver::Room(*store).setInvigilatorPasswordHash(
      examserver::HashPassword("room-secret-1", 1000));
  Reply form = Request(page);
  EXPECT_NE(form.body.find("type=password"), std::string::npos);
  EXPECT_NE(form.body.find("method=post"), std::string::npos);
  EXPECT_EQ(Request(base + "/invigilator/state").status, 401);
  Reply wrong = Request(base + "/invigilator/login", "password=nope", true);
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(CookieOf(wrong), "");
  EXPECT_EQ(Request(base + "/invigilator/state", "", false, "exam_invigilator=forged").status, 401);
  // A password in the URL is no login.
  EXPECT_EQ(Request(base + "/invigilator/login?password=room-secret-1", "", true).status, 403);

  Reply ok = Request(base + "/invigilator/login", "password=room-secret-1", true);
  EXPECT_EQ(ok.status, 303);
  std::string cookie = CookieOf(ok);
  ASSERT_FALSE(cookie.empty());
  EXPECT_NE(ok.headers.find("HttpOnly"), std::string::npos);
  EXPECT_NE(ok.headers.find("SameSite=Strict"), std::string::npos);

  PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi");
  PostForm(inputUrl(), Batch("u01", "pw1", {{"1001", "A"}}, true));
  Reply state = Request(base + "/invigilator/state", "", false, cookie);
  ASSERT_EQ(state.status, 200);
  EXPECT_NE(state.body.find("\"user\": \"u01\", \"name\": \"张三\", \"logins\": 1"),
            std::string::npos)
      << state.body;
  EXPECT_NE(state.body.find("\"how\": \"client\""), std::string::npos);
  size_t at = state.body.find("\"csrf\": \"");
  ASSERT_NE(at, std::string::npos);
  std::string csrf = state.body.substr(at + 9, 32);

  // The reopen action needs the page's token as well as the cookie.
  EXPECT_EQ(Request(base + "/invigilator/reopen", "database=zododi&user=u01&csrf=bad", true, cookie)
                .status,
            403);
  EXPECT_EQ(
      Request(base + "/invigilator/reopen", "database=zododi&user=u01&csrf=" + csrf, true).status,
      401);
  Reply reopened =
      Request(base + "/invigilator/reopen", "database=zododi&user=u01&csrf=" + csrf, true, cookie);
  EXPECT_EQ(reopened.status, 200);
  EXPECT_NE(reopened.body.find("\"reopened\": true"), std::string::npos);
  EXPECT_NE(PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body.find("LOGIN SUCCESS"),
            std::string::npos);
  EXPECT_EQ(
      Request(base + "/invigilator/handin", "database=zododi&user=u01&csrf=" + csrf, true, cookie)
          .status,
      200);
  EXPECT_EQ(PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi").body.find("LOGIN SUCCESS"),
            std::string::npos);
  Request(base + "/invigilator/logout", "", true, cookie);
  EXPECT_EQ(Request(base + "/invigilator/state", "", false, cookie).status, 401);
}

// The live page and the export's pages carry their script and style files as they are: every
// byte, the Chinese ones too, and the newest edit of each.
TEST_P(ExamServerHttp, PagesCarryTheirResourceFilesByteForByte) {
  examserver::Room(*store).setInvigilatorPasswordHash(
      examserver::HashPassword("room-secret-1", 1000));
  const std::string cookie =
      CookieOf(Request(base + "/invigilator/login", "password=room-secret-1", true));
  ASSERT_FALSE(cookie.empty());
  const Reply live = Request(base + "/invigilator/", "", false, cookie);
  ASSERT_EQ(live.status, 200);
  const Reply form = Request(base + "/invigilator/ended");
  for (const char* name :
       {"live.css", "live_room.css", "live.js", "live_room.js", "live_alerts.js"}) {
    SCOPED_TRACE(name);
    const std::string file = ResourceFile(name);
    ASSERT_GT(file.size(), 100u);
    EXPECT_NE(live.body.find(file), std::string::npos);
  }
  // The login form has the styles and none of the scripts (they need a session).
  EXPECT_NE(form.body.find(ResourceFile("live_room.css")), std::string::npos);
  EXPECT_EQ(form.body.find("<script>"), std::string::npos);

  const fs::path out = dir / "export";
  examserver::WriteReports(*store, out, "");
  const std::string report = ResourceFile("report.css");
  ASSERT_GT(report.size(), 100u);
  for (const fs::path& page : {out / "index.html", out / "zododi-c101" / "u01" / "report.html"}) {
    SCOPED_TRACE(page.string());
    EXPECT_NE(ReadFile(page).find("<style>\n" + report + "</style>"), std::string::npos);
  }
}

TEST(AnswerReading, ReadsWhatTheCandidateDid) {
  struct Case {
    const char* what;
    std::string answer;  // UTF-8 here, GBK when read
    std::string letters, typed;
    bool textPaper = false;
  } cases[] = {
      {"radio as the client saves it",
       "<P>请选择一项：</P><INPUT type=radio name=c2 value=\"A 北京\">A 北京<BR>"
       "<INPUT type=radio name=c2 value=\"B 上海\" CHECKED>B 上海<BR>",
       "B", ""},
      {"check boxes, lower case, quoted checked",
       "<input type=\"checkbox\" name=c2 value=\"A 春\" checked=\"\">A<input type=checkbox "
       "name=c2 value=B>B<input type=checkbox name=c2 value=\"C 秋\" CHECKED>C",
       "A C", ""},
      {"text fields and a textarea",
       "（1）<INPUT type=text name=c2a value=长江>（2）<INPUT type=text name=c2b "
       "value=\"珠穆朗玛峰\"><TEXTAREA name=c2>节约&amp;用水</TEXTAREA>",
       "", "长江\n珠穆朗玛峰\n节约&用水"},
      {"editable page", "<P>我最喜欢《西游记》。</P><P>因为&lt;好看&gt;</P>", "",
       "我最喜欢《西游记》。\n因为<好看>"},
      {"text paper", "c2=C2A C2C \r\n", "A C", ""},
      {"plain text of a text paper", "我的答案\r\n", "", "我的答案"},
      {"typed values holding markup and quotes",
       "<INPUT type=text name=c2a value=\"<b>粗\">（2）<INPUT type=text name=c2b value='a\"b>c'>"
       "<INPUT type=radio name=c3 value=\"A x>y\" CHECKED>",
       "A", "<b>粗\na\"b>c"},
      {"a text paper's plain text that looks like markup", "写 <b>粗</b> 与 &lt; 和 A&B\r\n", "",
       "写 <b>粗</b> 与 &lt; 和 A&B", true},
      {"a text paper's ticks", "c2=C2B \r\n", "B", "", true},
      {"a text paper's ticks and typed fields", "c2=C2A C2D C2X=长江 C2Y=8 \r\n", "A D",
       "C2X=长江 C2Y=8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = examserver::ReadAnswer(Gbk(c.answer), c.textPaper);
    EXPECT_EQ(examserver::OptionLetters(r.options), c.letters);
    EXPECT_EQ(r.typed, c.typed);
    EXPECT_TRUE(r.drawingGif.empty());
  }
  // The pad's text: a GIF in base64 lines.
  std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!";
  std::string b64 = "R0lGODlhAQABAIAAAAAAAP///yE=\r\n";
  auto pad = examserver::ReadAnswer(b64);
  EXPECT_EQ(pad.drawingGif.substr(0, 6), "GIF89a");
}

TEST_P(ExamServerHttp, ExportWritesAReportPerCandidateAndAMarkingTable) {
  PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi");
  std::string essay =
      "<INPUT type=radio name=c2 value=\"A 北京\">A<INPUT type=radio name=c2 "
      "value=\"C 广州\" CHECKED>C<script>alert(1)</script>";
  PostForm(inputUrl(), Batch("u01", "pw1",
                             {{"1001", Gbk(essay)},
                              {"1002", Gbk("=1+2 我的答案")},
                              {"1003", "R0lGODlhAQABAIAAAAAAAP///yE="}},
                             false));
  std::vector<MimePart> parts = {
      {"database", "zododi"},
      {"uid", "u01"},
      {"runid", "pw1"},
      {"c1", "u01"},
      {"c3", "1004"},
      {"c6", "c101"},
      {"c2", std::string("\x89PNG\r\n\x1a\nabc", 11), std::string("C:\\WORK\\MAP.PNG"), "bin"},
      {"next_record", "true"},
      {"next_record", "true"}};
  ASSERT_NE(PostMultipart(inputUrl(), parts).body.find(kDone), std::string::npos);
  fs::path out = dir / "export";
  size_t n = examserver::WriteReports(*store, out, "");
  EXPECT_EQ(n, 4u);  // every candidate, answered or not
  std::string report = ReadFile(out / "zododi-c101" / "u01" / "report.html");
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.find("<meta charset=utf-8>"), std::string::npos);
  EXPECT_NE(report.find("张三"), std::string::npos);
  EXPECT_NE(report.find("第1题"), std::string::npos);
  EXPECT_NE(report.find("第6题"), std::string::npos);  // unanswered ones too
  EXPECT_NE(report.find("未作答"), std::string::npos);
  EXPECT_NE(report.find("<span class=opt>C 广州</span>"), std::string::npos);
  EXPECT_NE(report.find("data:image/gif;base64,R0lGODlh"), std::string::npos);
  EXPECT_NE(report.find("href=\"q004-doc1004-MAP.PNG\""), std::string::npos) << report;
  EXPECT_NE(report.find("已交卷"), std::string::npos);
  // The candidate's markup is shown in a frame that runs nothing.
  EXPECT_EQ(report.find("<script>alert"), std::string::npos);
  EXPECT_NE(report.find("sandbox srcdoc="), std::string::npos);
  EXPECT_EQ(ReadFile(out / "zododi-c101" / "u01" / "q004-doc1004-MAP.PNG"),
            std::string("\x89PNG\r\n\x1a\nabc", 11));
  EXPECT_EQ(ReadFile(out / "zododi-c101" / "u01" / "q003-doc1003-drawing.gif").substr(0, 6),
            "GIF89a");

  std::string table = ReadFile(out / "zododi-c101" / "marking.csv");
  ASSERT_EQ(table.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string> lines;
  for (size_t p = 0, e; (e = table.find("\r\n", p)) != std::string::npos; p = e + 2)
    lines.push_back(table.substr(p, e - p));
  // Header, then one row per candidate and question: two candidates of c101, six questions.
  EXPECT_EQ(lines.size(), 1u + 2 * 6);
  EXPECT_NE(lines[1].find("zododi,c101,u01,张三,1,1001,单选,已作答,C,C 广州,"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(",'=1+2 我的答案,"), std::string::npos) << lines[2];  // not a formula
  EXPECT_NE(lines[4].find("zododi-c101/u01/q004-doc1004-MAP.PNG"), std::string::npos);
  EXPECT_NE(lines[7].find("u04"), std::string::npos);
  EXPECT_NE(lines[7].find("未作答"), std::string::npos);
  EXPECT_FALSE(ReadFile(out / "index.html").empty());
  EXPECT_FALSE(ReadFile(out / "zododi-计算机" / "李四" / "report.html").empty());
}
