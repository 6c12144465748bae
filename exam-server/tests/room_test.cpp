// The live room: extra time and messages as the candidates' replies carry them, the live page's
// actions behind the session and its token, the room's state, sessions across a restart, and
// the same actions from the command line.
#include "room.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>

#include "live/live_room.h"
#include "password.h"
#include "room_notices.h"
#include "server_fixture.h"

using namespace examtest;
using examserver::RoomNotice;

namespace {

struct Reply {
  long status = 0;
  std::string body, headers;
};

size_t Append(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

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
  EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(h);
  return r;
}

std::string CookieOf(const Reply& r) {
  size_t p = r.headers.find("exam_invigilator=");
  if (p == std::string::npos) return "";
  return r.headers.substr(p, r.headers.find(';', p) - p);
}

std::string Between(const std::string& s, const std::string& from, size_t length) {
  size_t at = s.find(from);
  return at == std::string::npos ? "" : s.substr(at + from.size(), length);
}

// One candidate's object in the state JSON, from his user to the end of his object.
std::string CandidateJson(const std::string& state, const std::string& user) {
  size_t at = state.find("\"user\": \"" + user + "\", \"name\"");
  if (at == std::string::npos) return "";
  return state.substr(at, state.find('}', state.find("\"overdue\"", at)) - at);
}

struct RunResult {
  int status;
  std::string out;
};

RunResult RunServer(const std::string& args) {
  std::string cmd = std::string(EXAM_SERVER_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace

TEST(RoomNotices, WhatTheClientIsToldOfExtraTimeAndMessages) {
  const RoomNotice extendAll{1, "2027-01-02 10:00:00", "db", "u01", "extend", 10, "", "x"};
  const RoomNotice extendMore{2, "2027-01-02 10:05:00", "db", "u01", "extend", 5, "", "x"};
  const RoomNotice message{7, "2027-01-02 10:32:05",          "db", "", "message",
                           0, "第3题 <b>有误</b> --> & 忽略", "x"};
  struct Case {
    const char* what;
    std::vector<RoomNotice> notices;
    std::string paperEnd;
    std::string expected;  // GBK
  } cases[] = {
      {"nothing given: nothing added, the reply stays as it was", {}, "11:30", ""},
      {"extensions add up", {extendAll, extendMore}, "11:30", "<!--room-end 11:45-->\r\n"},
      {"an end past midnight wraps", {extendAll}, "23:55", "<!--room-end 00:05-->\r\n"},
      {"a paper without an end: no end time to move", {extendAll}, "", ""},
      {"a message cannot close its comment or open markup",
       {message},
       "11:30",
       Gbk("<!--room-message id=7 at=10:32:05 text=第3题 &lt;b&gt;有误&lt;/b&gt; &#45;&#45;&gt; "
           "&amp; 忽略-->\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(examserver::NoticeComments(c.notices, c.paperEnd), c.expected);
  }
  // Only his own notices and the whole database's reach a candidate.
  const RoomNotice other{3, "", "db", "u02", "extend", 30, "", "x"};
  const RoomNotice otherDb{4, "", "db2", "", "message", 0, "hi", "x"};
  const auto mine = examserver::NoticesFor({extendAll, other, otherDb, message}, "db", "u01");
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, 1);
  EXPECT_EQ(mine[1].id, 7);
  EXPECT_EQ(examserver::ExtraMinutes(mine), 10);
}

TEST(LiveRoom, AWorkstationSilentForTwoIntervalsIsMarked) {
  examserver::RoomView view;
  view.progressSeconds = 30;
  std::tm tm{};
  tm.tm_year = 127;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 10;
  tm.tm_isdst = -1;
  view.now = std::mktime(&tm);  // 2027-01-02 10:00:00 local
  examserver::RoomRow row;
  row.logins = 1;
  row.lastLogin = "2027-01-02 09:50:00";
  struct Case {
    const char* what;
    std::string lastPost;
    bool handedIn;
    int64_t interval;
    bool overdue;
  } cases[] = {
      {"a post a moment ago", "2027-01-02 09:59:50", false, 30, false},
      {"exactly two intervals", "2027-01-02 09:59:00", false, 30, false},
      {"more than two intervals", "2027-01-02 09:58:59", false, 30, true},
      {"no post since a login long ago", "", false, 30, true},
      {"handed in: nothing more to come", "2027-01-02 09:00:00", true, 30, false},
      {"workstations without progress posts are never marked", "", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    row.lastAnswerAt = c.lastPost;
    row.handIn.reset();
    if (c.handedIn) row.handIn = examserver::HandIn{"2027-01-02 09:30:00", "client", 1};
    view.progressSeconds = c.interval;
    EXPECT_EQ(examserver::PostsOverdue(row, view), c.overdue);
  }
  row.logins = 0;
  row.lastAnswerAt.clear();
  view.progressSeconds = 30;
  EXPECT_FALSE(examserver::PostsOverdue(row, view)) << "never logged in: not a workstation yet";
}

class ExamServerRoom : public ExamServerHttp {
 protected:
  void SetUp() override {
    ExamServerHttp::SetUp();
    // The examination c101 ends at 11:30 (the sample paper names no end).
    WriteFile(dir / "p101end.htm", "<!--endtime 11:30-->" + paper101);
    examserver::ImportPaper(*store, dir / "p101end.htm", "zododi", "c101");
    paper101 = "<!--endtime 11:30-->" + paper101;
    examserver::Room(*store).setInvigilatorPasswordHash(
        examserver::HashPassword("room-secret-1", 1000));
    cookie = CookieOf(Request(base + "/invigilator/login", "password=room-secret-1", true));
    csrf =
        Between(Request(base + "/invigilator/state", "", false, cookie).body, "\"csrf\": \"", 32);
  }
  Reply act(const std::string& what, const std::string& fields) {
    return Request(base + "/invigilator/" + what, fields + "&csrf=" + csrf, true, cookie);
  }
  std::string state() { return Request(base + "/invigilator/state", "", false, cookie).body; }
  std::string paperOf(const std::string& user, const std::string& pw, const std::string& exam,
                      const std::string& database = "zododi") {
    return Get(base + "/cgi-bin/loadhtml/" + database + "/exampaper/" + user + "/" + pw +
               "/examid:" + exam)
        .body;
  }
  std::string cookie, csrf;
};

TEST_P(ExamServerRoom, EveryActionNeedsTheSessionAndItsToken) {
  ASSERT_FALSE(cookie.empty());
  ASSERT_EQ(csrf.size(), 32u);
  const struct {
    const char* what;
    std::string fields;
  } actions[] = {
      {"extend", "database=zododi&user=u01&minutes=10"},
      {"message", "database=zododi&user=&text=hello"},
      {"lock", "database=zododi&user=u01"},
      {"unlock", "database=zododi&user=u01"},
  };
  for (const auto& a : actions) {
    SCOPED_TRACE(a.what);
    const std::string url = base + "/invigilator/" + a.what;
    EXPECT_EQ(Request(url, a.fields + "&csrf=" + csrf, true).status, 401) << "no session";
    EXPECT_EQ(Request(url, a.fields + "&csrf=bad", true, cookie).status, 403) << "no token";
    EXPECT_EQ(Request(url, a.fields, true, cookie).status, 403) << "token missing";
    EXPECT_EQ(act(a.what, a.fields).status, 200);
  }
  // Only what was done with both is in the room's events.
  const auto events = store->roomEvents("zododi");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].what, "extended 10 min");
  EXPECT_EQ(events[1].what, "message: hello");
  EXPECT_EQ(events[2].what, "locked");
  EXPECT_EQ(events[3].what, "unlocked");
  for (const auto& e : events) {
    EXPECT_EQ(e.by, "invigilator");
    EXPECT_EQ(e.at.size(), 19u) << e.at;
  }

  const struct {
    const char* what;
    const char* action;
    std::string fields;
    long status;
  } refused[] = {
      {"no minutes", "extend", "database=zododi&user=u01&minutes=", 400},
      {"zero minutes", "extend", "database=zododi&user=u01&minutes=0", 400},
      {"too many minutes", "extend", "database=zododi&user=u01&minutes=601", 400},
      {"minutes not a number", "extend", "database=zododi&user=u01&minutes=1e3", 400},
      {"unknown candidate", "extend", "database=zododi&user=nobody&minutes=5", 404},
      {"unknown database", "message", "database=nodb&user=&text=hi", 404},
      {"empty message", "message", "database=zododi&user=&text=%20%20", 400},
      {"message for nobody", "message", "database=zododi&user=nobody&text=hi", 404},
      {"lock nobody", "lock", "database=zododi&user=nobody", 404},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(act(r.action, r.fields).status, r.status);
  }
  EXPECT_EQ(store->roomEvents("zododi").size(), 4u) << "refusals change nothing";
}

TEST_P(ExamServerRoom, ExtraTimeAndMessagesRideOnlyOnTheirCandidatesReplies) {
  // Nothing given: the paper goes out byte for byte as stored.
  EXPECT_EQ(paperOf("u01", "pw1", "c101"), paper101);
  ASSERT_EQ(act("extend", "database=zododi&user=u01&minutes=15").status, 200);
  ASSERT_EQ(act("message", "database=zododi&user=&text=" + FormEscape("第3题有误")).status, 200);
  ASSERT_EQ(act("message", "database=zododi&user=u04&text=u04+please").status, 200);

  const std::string u01 = paperOf("u01", "pw1", "c101");
  const std::string head = "<!--room-end 11:45-->\r\n<!--room-message id=";
  EXPECT_EQ(u01.substr(0, head.size()), head) << u01.substr(0, 200);
  EXPECT_NE(u01.find(Gbk("text=第3题有误-->")), std::string::npos);
  EXPECT_EQ(u01.find("u04 please"), std::string::npos) << "another's message";
  EXPECT_EQ(u01.substr(u01.size() - paper101.size()), paper101) << "the paper follows whole";

  const std::string u04 = paperOf("u04", "pw4", "c101");
  EXPECT_EQ(u04.find("<!--room-end"), std::string::npos) << "no extra time for him";
  EXPECT_NE(u04.find("u04 please"), std::string::npos);
  // Another database's candidate gets his paper as it is.
  WriteFile(dir / "p102.htm", paper101);
  examserver::ImportPaper(*store, dir / "p102.htm", "exam2", "c102");
  EXPECT_EQ(paperOf("u03", "pw3", "c102", "exam2"), paper101);

  // The reply to an answer post carries them too, after the page the client reads.
  const std::string batch = "c1=u01&c3=1001&c6=c101&c2=A&database=zododi&uid=u01&runid=pw1";
  const std::string reply = PostForm(inputUrl(), batch).body;
  EXPECT_NE(reply.find(Gbk("完成！")), std::string::npos);
  EXPECT_NE(reply.find("</html><!--room-end 11:45-->"), std::string::npos) << reply;
  const std::string other =
      PostForm(inputUrl(), "c1=u03&c3=1001&c6=c102&c2=A&database=exam2&uid=u03&runid=pw3").body;
  EXPECT_EQ(other.find("<!--room-"), std::string::npos);

  // The whole class: every candidate of the examination, no one else.
  ASSERT_EQ(act("extend", "database=zododi&department=c101&minutes=5").status, 200);
  EXPECT_EQ(paperOf("u01", "pw1", "c101").substr(0, 21), "<!--room-end 11:50-->");
  EXPECT_EQ(paperOf("u04", "pw4", "c101").substr(0, 21), "<!--room-end 11:35-->");
  const std::string s = state();
  EXPECT_NE(CandidateJson(s, "u01").find("\"extra_minutes\": 20, \"end\": \"11:50\""),
            std::string::npos)
      << CandidateJson(s, "u01");
  EXPECT_NE(CandidateJson(s, "李四").find("\"extra_minutes\": 0"), std::string::npos);
  EXPECT_NE(s.find("\"paper_end\": \"11:30\""), std::string::npos);
}

TEST_P(ExamServerRoom, TheLivePageShowsLocksProgressAndTotalsThatAddUp) {
  PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi");
  PostForm(loginUrl(), "user=u04&passwd=pw4&database=zododi");
  // u01 posts progress; u04 hands in.
  PostForm(inputUrl(), "c1=u01&c3=1001&c6=c101&c2=A&database=zododi&uid=u01&runid=pw1");
  PostForm(inputUrl(),
           "c1=u04&c3=1001&c6=c101&c2=A&next_record=true&next_record=true&database=zododi&uid=u04"
           "&runid=pw4");
  ASSERT_EQ(act("lock", "database=exam2&user=u03").status, 200);
  std::string s = state();
  EXPECT_NE(s.find("\"candidates\": 4, \"logged_in\": 1, \"absent\": 2, \"handed_in\": 1"),
            std::string::npos)
      << s.substr(0, 300);
  EXPECT_NE(CandidateJson(s, "u03").find("\"locked\": true"), std::string::npos);
  EXPECT_NE(CandidateJson(s, "u01").find("\"locked\": false"), std::string::npos);
  const std::string u01 = CandidateJson(s, "u01");
  const std::string since = Between(u01, "\"since_post\": ", 3);
  EXPECT_TRUE(since.rfind("0,", 0) == 0 || since.rfind("1,", 0) == 0) << u01;
  EXPECT_NE(CandidateJson(s, "李四").find("\"since_post\": -1"), std::string::npos);
  // The lock holds for the candidate's login until the page lifts it.
  EXPECT_EQ(PostForm(loginUrl(), "user=u03&passwd=pw3&database=exam2").body.find("LOGIN SUCCESS"),
            std::string::npos);
  ASSERT_EQ(act("unlock", "database=exam2&user=u03").status, 200);
  EXPECT_NE(PostForm(loginUrl(), "user=u03&passwd=pw3&database=exam2").body.find("LOGIN SUCCESS"),
            std::string::npos);
  EXPECT_NE(CandidateJson(state(), "u03").find("\"locked\": false"), std::string::npos);
}

TEST_P(ExamServerRoom, AnInvigilatorsSessionOutlivesARestartOrSaysWhyItEnded) {
  ASSERT_EQ(Request(base + "/invigilator/state", "", false, cookie).status, 200);
  server.reset();
  examserver::ServerOptions options;
  options.log = false;
  server = std::make_unique<examserver::Server>(*store, options);
  server->start();
  base = "http://127.0.0.1:" + std::to_string(server->port());
  Reply again = Request(base + "/invigilator/state", "", false, cookie);
  ASSERT_EQ(again.status, 200) << "the session survives the restart";
  EXPECT_EQ(Between(again.body, "\"csrf\": \"", 32), csrf) << "and so does its token";
  EXPECT_EQ(act("message", "database=zododi&user=&text=still+here").status, 200);
  // Stored only as a digest: the cookie itself is nowhere in the data.
  EXPECT_EQ(store->setting(cookie.substr(cookie.find('=') + 1)), "");
  Request(base + "/invigilator/logout", "", true, cookie);
  server.reset();
  server = std::make_unique<examserver::Server>(*store, options);
  server->start();
  base = "http://127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(Request(base + "/invigilator/state", "", false, cookie).status, 401)
      << "a session ended stays ended";
  EXPECT_NE(Request(base + "/invigilator/ended", "", false, cookie).body.find("监考会话已结束"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Storage, ExamServerRoom, ::testing::Values("sqlite", "postgresql"),
                         StorageName);

TEST(ExamServerCli, ExtraTimeMessagesAndLocksFromTheTerminal) {
  auto dir = MakeTempDir();
  const std::string data = "--data " + (dir / "d.db").string();
  WriteFile(dir / "c.csv", "u1,p1,A,c1,db\nu2,p2,B,c1,db\nu3,p3,C,c2,db\n");
  ASSERT_EQ(
      RunServer("import-candidates " + data + " --kdf-iterations 1000 " + (dir / "c.csv").string())
          .status,
      0);
  struct Case {
    std::string args;
    int status;
    std::string said;
  } cases[] = {
      {"extend " + data + " --user u1 --minutes 10", 0, "gave 1 candidate 10 more minutes"},
      {"extend " + data + " --all --exam c1 --minutes 5", 0, "gave 2 candidates 5 more minutes"},
      {"extend " + data + " --all --minutes 1", 0, "gave 3 candidates"},
      {"extend " + data + " --minutes 10", 2, "give --user USER or --all"},
      {"extend " + data + " --user u1 --all --minutes 10", 2, "give --user USER or --all"},
      {"extend " + data + " --user u1 --minutes 0", 2, "--minutes"},
      {"extend " + data + " --user nobody --minutes 3", 1, "no such candidate"},
      {"extend " + data + " --database other --user u1 --minutes 3", 1, "no database other"},
      {"message " + data + " '第3题有误'", 0, "sent to every candidate of db"},
      {"message " + data + " --user u2 'come here'", 0, "sent to u2"},
      {"message " + data + " ' '", 2, "1 to 500 characters"},
      {"message " + data + " --user nobody hi", 1, "no candidate nobody"},
      {"lock " + data + " --user u3", 0, "locked u3"},
      {"lock " + data + " --user u3", 0, "already locked"},
      {"unlock " + data + " --database db --user u3", 0, "unlocked 1 account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunServer(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  auto store = examserver::OpenStore((dir / "d.db").string());
  const auto notices = examserver::NoticesFor(store->roomNotices("db"), "db", "u1");
  EXPECT_EQ(examserver::ExtraMinutes(notices), 16);
  EXPECT_EQ(notices.back().text, "第3题有误");
  std::string events;
  for (const auto& e : store->roomEvents("db")) events += e.user + " " + e.what + "\n";
  EXPECT_NE(events.find("u3 locked\nu3 unlocked\n"), std::string::npos) << events;
  EXPECT_NE(events.find(" message: 第3题有误\n"), std::string::npos) << events;
  // Two databases: which one must be said.
  WriteFile(dir / "c2.csv", "v1,p1,A,c1,db2\n");
  RunServer("import-candidates " + data + " --kdf-iterations 1000 " + (dir / "c2.csv").string());
  RunResult ambiguous = RunServer("message " + data + " hi");
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_NE(ambiguous.out.find("give --database"), std::string::npos) << ambiguous.out;
  std::filesystem::remove_all(dir);
}
