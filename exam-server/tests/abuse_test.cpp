// Clients that try to starve or break into the server: bodies for no one, bodies past a
// client's share of memory, slow headers and bodies, crowds of connections, password guessing.
// Each runs against the real server on real sockets, with the real candidates served beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "gbk.h"
#include "loopback.h"
#include "server_fixture.h"

using namespace examtest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK

// A raw connection from a chosen loopback address, so that one test can play several machines.
class Raw {
 public:
  Raw(unsigned short port, const char* from = "127.0.0.1")
      : m_fd(ConnectLoopback(port, from)), m_connected(m_fd >= 0) {}
  ~Raw() {
    if (m_fd >= 0) close(m_fd);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool send(const std::string& bytes) { return SendAll(m_fd, bytes.data(), bytes.size()); }
  // What the server sent until it closed the connection or the time was up; "open" when it
  // neither sent anything nor closed. closed: whether it closed.
  std::string waitForServer(milliseconds within, bool* closed = nullptr) {
    auto deadline = Clock::now() + within;
    std::string got;
    bool eof = false;
    char buf[65536];
    while (true) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) != 1) break;
      ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) {
        eof = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    if (closed) *closed = eof;
    return got.empty() && !eof ? "open" : got;
  }
  bool connected() const { return m_connected; }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

std::string Part(const std::string& name, const std::string& value) {
  return "--B0uNd\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

std::string FilePartHead(const std::string& name) {
  return "--B0uNd\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"C:\\ANSWER.BIN\"\r\nContent-Type: bin\r\n\r\n";
}

// The multipart head as the client sends it, then the start of one attachment record.
std::string MultipartStart(const std::string& db, const std::string& uid, const std::string& pw) {
  std::string b;
  for (int i = 1; i <= 5; ++i) b += Part("tmp" + std::to_string(i), std::string(237, '*'));
  b += Part("tmp6", std::string(230, '.'));
  b += Part("database", db) + Part("uid", uid) + Part("runid", pw) + Part("submit", "submit");
  b += Part("c1", uid) + Part("c3", "1001") + Part("c6", "c101") + FilePartHead("c2");
  return b;
}

const std::string kMultipartEnd = "\r\n" + Part("next_record", "true") + "--B0uNd--\r\n";

std::string PostHead(const std::string& type, uint64_t length) {
  return "POST /cgi-bin/input?%B4%F0%BE%ED HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 167 + i / 4096) & 0xFF);
  return s;
}

std::string Utf8(const HttpReply& r) { return examserver::Utf8FromGbkLossy(r.body); }

}  // namespace

// The account fields come first in a multipart body: a body for an unknown or wrong account is
// refused as soon as its records begin, not after 30 MB have been read and held.
TEST_P(ExamServerHttp, AMultipartBodyForNoOneIsRefusedBeforeItsAttachment) {
  const uint64_t kAttachment = 30ull << 20;
  struct Case {
    const char* what;
    std::string db, uid, pw;
  } cases[] = {
      {"unknown database", "nodb", "u01", "pw1"},
      {"unknown user", "zododi", "nobody", "pw1"},
      {"wrong password", "zododi", "u01", "guess"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string start = MultipartStart(c.db, c.uid, c.pw);
    Raw raw(server->port());
    ASSERT_TRUE(raw.send(PostHead("multipart/form-data; boundary=B0uNd",
                                  start.size() + kAttachment + kMultipartEnd.size()) +
                         start + std::string(256 * 1024, 'x')));
    EXPECT_NE(raw.waitForServer(milliseconds(3000)), "open");
  }
  EXPECT_EQ(store->countSubmissions(), 0);
  // The right account with the same start is waited for, and its 30 MB arrive whole.
  std::string start = MultipartStart("zododi", "u01", "pw1");
  std::string file = Pattern(kAttachment);
  Raw raw(server->port());
  ASSERT_TRUE(raw.send(PostHead("multipart/form-data; boundary=B0uNd",
                                start.size() + file.size() + kMultipartEnd.size()) +
                       start + file.substr(0, 256 * 1024)));
  EXPECT_EQ(raw.waitForServer(milliseconds(1000)), "open");
  ASSERT_TRUE(raw.send(file.substr(256 * 1024) + kMultipartEnd));
  std::string reply = raw.waitForServer(milliseconds(20000));
  EXPECT_NE(reply.find(kDone), std::string::npos) << reply.substr(0, 300);
  auto stored = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].answer.size(), file.size());
  EXPECT_TRUE(stored[0].answer == file);
  // The attachment went through an upload file: the bodies never held more than their heads.
  EXPECT_LT(server->bodyMemoryPeak(), 1u << 20);
  EXPECT_EQ(server->bodyMemoryHeld(), 0u);
}

class ExamServerSmallBudget : public ExamServerHttp {
  void adjust(examserver::ServerOptions& o) const override {
    o.bodyMemoryLimit = 8ull << 20;  // a share of 2 MiB per address
  }
};

// Url-encoded bodies carry the account last, so they are held until they end: one address may
// hold its share of the memory for bodies, no more, and the others go on meanwhile.
TEST_P(ExamServerSmallBudget, AnAddressOverItsShareIsRefusedWhileTheOthersGoOn) {
  std::string big = "c1=u01&c3=1&c6=c101&c2=" + std::string(6u << 20, 'a');
  const char* form = "application/x-www-form-urlencoded";
  // Within its share: held, and still waited for.
  Raw small(server->port(), "127.0.0.2");
  ASSERT_TRUE(small.send(PostHead(form, 2 * big.size()) + big.substr(0, 1u << 20)));
  EXPECT_EQ(small.waitForServer(milliseconds(500)), "open");
  // The same address past its share: refused before its end.
  Raw greedy(server->port(), "127.0.0.2");
  ASSERT_TRUE(greedy.connected());
  greedy.send(PostHead(form, 2 * big.size()) + big);
  EXPECT_NE(greedy.waitForServer(milliseconds(3000)), "open");
  EXPECT_EQ(small.waitForServer(milliseconds(200)), "open");
  // Other machines are served meanwhile, url-encoded and multipart alike, long answers too
  // (they go on in upload files once past 64 KB).
  std::string essay;
  while (essay.size() < (1u << 20)) essay += Gbk("长答案：北京是首都。") + "&=%+\r\n";
  std::string pathText = Gbk("第二题") + std::string(200 * 1024, 'p');
  HttpReply r = PostForm(inputUrl(), "c1=u01&c3=1001&c6=c101&c2=" + FormEscape(essay) +
                                         "&next_record=true&database=zododi&uid=u01&runid=pw1");
  EXPECT_NE(r.body.find(kDone), std::string::npos) << Utf8(r);
  std::string file = Pattern(3u << 20);
  std::vector<MimePart> parts = {{"database", "zododi"},
                                 {"uid", "u01"},
                                 {"runid", "pw1"},
                                 {"c1", "u01"},
                                 {"c3", "1002"},
                                 {"c6", "c101"},
                                 {"c2", file, std::string("C:\\A.BIN"), "bin"},
                                 {"c1", "u01"},
                                 {"c3", "1003"},
                                 {"c6", "c101"},
                                 {"c2/txt", pathText}};
  r = PostMultipart(inputUrl(), parts);
  EXPECT_NE(r.body.find(kDone), std::string::npos) << Utf8(r);
  auto stored = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_TRUE(stored[0].answer == essay);
  EXPECT_TRUE(stored[1].answer == file);
  EXPECT_TRUE(stored[2].answer == pathText);
  EXPECT_LE(server->bodyMemoryPeak(), 8u << 20);
  // Names and numbers are short: one of 100 KB is refused whole, in either encoding.
  std::string longName(100 * 1024, 'u');
  r = PostForm(inputUrl(), "c1=" + longName + "&c3=1&c6=c101&c2=A&database=zododi&uid=" + longName +
                               "&runid=pw1");
  EXPECT_EQ(r.status, 413);
  parts = {{"database", "zododi"}, {"uid", longName}, {"runid", "pw1"}, {"c1", "u01"}};
  EXPECT_EQ(PostMultipart(inputUrl(), parts).status, 413);
  EXPECT_EQ(store->countSubmissions(), 2);
}

class ExamServerDeadlines : public ExamServerHttp {
  void adjust(examserver::ServerOptions& o) const override {
    o.deadlines.headers = milliseconds(1000);
    o.deadlines.bodyGrace = milliseconds(500);
    o.deadlines.bodyMinRate = 32 * 1024;
    o.connectionsPerAddress = 50;
  }
};

// A line at a time keeps a connection alive against an idle time-out; a deadline does not
// move.
TEST_P(ExamServerDeadlines, ConnectionsThatFallBehindAreClosed) {
  struct Case {
    const char* what;
    std::string first;
    std::string trickle;  // sent every 100 ms
  } cases[] = {
      {"nothing at all", "", ""},
      {"headers a line at a time", "GET / HTTP/1.1\r\nHost: x\r\n", "X-Pad: 1\r\n"},
      {"headers a byte at a time", "G", "E"},
      {"a body a few bytes at a time",
       PostHead("application/x-www-form-urlencoded", 100000) + "c1=u01", "aaaa"},
      {"a multipart body that stalls",
       PostHead("multipart/form-data; boundary=B0uNd", 1000000) +
           MultipartStart("zododi", "u01", "pw1"),
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(server->port());
    ASSERT_TRUE(raw.send(c.first));
    auto t0 = Clock::now();
    std::string got = "open";
    while (got == "open" && Clock::now() - t0 < std::chrono::seconds(6)) {
      if (!c.trickle.empty()) raw.send(c.trickle);
      got = raw.waitForServer(milliseconds(100));
    }
    EXPECT_NE(got, "open");
    EXPECT_EQ(got.find(kDone), std::string::npos);
  }
  // A connection kept alive after its request waits for the next one no longer than for the
  // first.
  Raw keep(server->port());
  ASSERT_TRUE(keep.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  bool closed = false;
  std::string page = keep.waitForServer(milliseconds(4000), &closed);
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 100);
  EXPECT_TRUE(closed);
  EXPECT_GE(server->deadlineShutdowns(), 6u);
  // A body that keeps up the pace, for longer than the grace, is taken.
  std::string body = "c1=u01&c3=1001&c6=c101&c2=" + std::string(120000, 'b') +
                     "&next_record=true&database=zododi&uid=u01&runid=pw1";
  Raw steady(server->port());
  ASSERT_TRUE(steady.send(PostHead("application/x-www-form-urlencoded", body.size())));
  for (size_t at = 0; at < body.size(); at += 8000) {
    steady.send(body.substr(at, 8000));
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::string reply = steady.waitForServer(milliseconds(5000));
  EXPECT_NE(reply.find(kDone), std::string::npos) << reply.substr(0, 300);
  EXPECT_EQ(store->countAnswers(), 1);
}

// One machine opening hundreds of slow connections gets its share of them, and the candidates
// of the other machines log in, fetch the paper and hand in meanwhile.
TEST_P(ExamServerDeadlines, CandidatesAreServedWhileOneMachineCrowdsIn) {
  std::vector<std::unique_ptr<Raw>> crowd;
  for (int i = 0; i < 400; ++i) {
    crowd.push_back(std::make_unique<Raw>(server->port(), "127.0.0.2"));
    crowd.back()->send("GET / HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(milliseconds(300));
  // Past its 50 the machine is turned away at once.
  int turnedAway = 0;
  for (auto& c : crowd)
    if (c->waitForServer(milliseconds(2)) != "open") ++turnedAway;
  EXPECT_GE(turnedAway, 340);
  std::atomic<int> served{0};
  std::vector<std::thread> candidates;
  for (int i = 0; i < 20; ++i)
    candidates.emplace_back([&] {
      HttpReply login = PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi");
      HttpReply paper = Get(base + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101");
      HttpReply answer = PostForm(inputUrl(),
                                  "c1=u01&c3=1001&c6=c101&c2=A&next_record=true"
                                  "&database=zododi&uid=u01&runid=pw1");
      if (login.body.find("LOGIN SUCCESS") != std::string::npos && paper.body == paper101 &&
          answer.body.find(kDone) != std::string::npos)
        ++served;
    });
  for (auto& t : candidates) t.join();
  EXPECT_EQ(served.load(), 20);
}

class ExamServerGuessing : public ExamServerHttp {
 protected:
  void adjust(examserver::ServerOptions& o) const override {
    o.throttle.freeFailures = 3;
    o.throttle.backoff = milliseconds(100);
    o.throttle.accountInterval = milliseconds(500);
    o.throttle.accountFreshChecks = 6;
    o.throttle.accountLightChecks = 4;
    o.throttle.addressFailures = 1000;  // the address rule has its own test
  }
  // A request from the loopback address `from`, its reply's body in UTF-8.
  std::string from(const char* address, const std::string& request) {
    Raw raw(server->port(), address);
    raw.send(request);
    std::string got = raw.waitForServer(milliseconds(5000));
    return examserver::Utf8FromGbkLossy(got);
  }
  static std::string FormPost(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static std::string GetRequest(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  }
};

enum Verdict { Accepted, Wrong, Wait, Locked };

Verdict Classify(const std::string& t) {
  if (t.find("LOGIN SUCCESS") != std::string::npos || t.find("完成！") != std::string::npos ||
      (t.find(" 200 ") != std::string::npos && t.find("无权") == std::string::npos &&
       t.find("失败") == std::string::npos && t.find("拒绝") == std::string::npos))
    return Accepted;
  if (t.find("锁定") != std::string::npos) return Locked;
  if (t.find("秒后再试") != std::string::npos) return Wait;
  return Wrong;
}

// Wrong passwords slow down the machine that sends them, on every road that checks a password,
// and lock nothing: the candidate at his own workstation logs in, reads his paper and hands in
// at once, also straight after a guesser was slowed down, and also after many more guesses.
TEST_P(ExamServerGuessing, GuessingSlowsTheGuesserNeverTheCandidate) {
  struct Road {
    const char* what;
    std::string right;
    std::function<std::string(const std::string& pw)> request;
  } roads[] = {
      {"login", "pw1",
       [](const std::string& pw) {
         return FormPost("/cgi-bin/login?ZEPHRAN6.2", "user=u01&passwd=" + pw + "&database=zododi");
       }},
      {"candidate page", Gbk("口令9"),
       [](const std::string& pw) {
         return GetRequest("/cgi-bin/loadhtml/zododi/userMsg/" + FormEscape(Gbk("李四")) + "/" +
                           FormEscape(pw));
       }},
      {"paper", "pw4",
       [](const std::string& pw) {
         return GetRequest("/cgi-bin/loadhtml/zododi/exampaper/u04/" + pw + "/examid:c101");
       }},
      {"answer post", "pw3",
       [](const std::string& pw) {
         return FormPost("/cgi-bin/input?%B4%F0%BE%ED",
                         "c1=u03&c3=1&c6=c102&c2=A&next_record=true"
                         "&database=exam2&uid=u03&runid=" +
                             pw);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Classify(from("127.0.0.66", road.request("guess" + std::to_string(i)))), Wrong);
    // The guesser is slowed down, for the right password too ...
    EXPECT_EQ(Classify(from("127.0.0.66", road.request(road.right))), Wait);
    // ... the candidate at his workstation is not.
    EXPECT_EQ(Classify(from("127.0.0.7", road.request(road.right))), Accepted);
    // Far more wrong passwords than any lock count once was: slowed, checked now and then,
    // never locked.
    for (int i = 3; i < 14; ++i) {
      std::this_thread::sleep_for(milliseconds(60));
      Verdict v = Classify(from("127.0.0.66", road.request("guess" + std::to_string(i))));
      EXPECT_TRUE(v == Wrong || v == Wait) << i;
    }
    EXPECT_EQ(Classify(from("127.0.0.7", road.request(road.right))), Accepted);
  }
  EXPECT_TRUE(store->lockedAccounts("").empty());
  // The candidate's second post repeats his first: accepted, and stored once.
  EXPECT_EQ(store->countSubmissions(), 1);
}

// Many machines guessing one account in parallel: its passwords are checked at one pace in
// all (free checks, then one per interval), while its candidate, who logged in at his
// workstation, hands in at once and a fresh workstation still gets in.
TEST_P(ExamServerGuessing, AnAccountGuessedFromManyMachinesKeepsOnePace) {
  const std::string wrongPassword = "密码错误。";
  ASSERT_EQ(Classify(from("127.0.0.7", FormPost("/cgi-bin/login?ZEPHRAN6.2",
                                                "user=u01&passwd=pw1&database=zododi"))),
            Accepted);
  std::atomic<int> checked{0}, requests{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 8; ++t)
    guessers.emplace_back([&, t] {
      std::string address = "127.0.1." + std::to_string(10 + t);
      for (int n = 0; !stop; ++n) {
        std::string r = from(address.c_str(), FormPost("/cgi-bin/login?ZEPHRAN6.2",
                                                       "user=u01&passwd=g" + std::to_string(n) +
                                                           "&database=zododi"));
        ++requests;
        if (r.find(wrongPassword) != std::string::npos) ++checked;
      }
    });
  std::this_thread::sleep_for(milliseconds(1000));
  std::string handIn = from("127.0.0.7", FormPost("/cgi-bin/input?%B4%F0%BE%ED",
                                                  "c1=u01&c3=1001&c6=c101&c2=A&next_record=true"
                                                  "&database=zododi&uid=u01&runid=pw1"));
  std::this_thread::sleep_for(milliseconds(1500));
  stop = true;
  for (auto& t : guessers) t.join();
  EXPECT_EQ(Classify(handIn), Accepted) << handIn.substr(0, 400);
  EXPECT_GT(requests.load(), 100);
  // 6 fresh and 4 light checks, then one per 500 ms over 2.5 s.
  EXPECT_GE(checked.load(), 6 + 4);
  EXPECT_LE(checked.load(), 6 + 4 + 6);
  EXPECT_TRUE(store->lockedAccounts("").empty());
}

// The invigilator's lock (written to the storage) refuses the right password at every server
// on the storage, on login and answer post alike, until it is lifted.
TEST_P(ExamServerGuessing, AnInvigilatorsLockHoldsAtEveryServerOnTheStorage) {
  auto otherStore = examserver::OpenStore(location);
  examserver::ServerOptions options;
  options.log = false;
  adjust(options);
  examserver::Server other(*otherStore, options);
  other.start();
  std::string otherLogin =
      "http://127.0.0.1:" + std::to_string(other.port()) + "/cgi-bin/login?ZEPHRAN6.2";
  auto login = [](const std::string& url) {
    return Utf8(PostForm(url, "user=u01&passwd=pw1&database=zododi"));
  };
  ASSERT_NE(login(loginUrl()).find("LOGIN SUCCESS"), std::string::npos);
  otherStore->lockAccount("zododi", "u01", "");
  EXPECT_NE(login(otherLogin).find("锁定"), std::string::npos);
  EXPECT_NE(login(loginUrl()).find("锁定"), std::string::npos);
  EXPECT_NE(Utf8(PostForm(inputUrl(),
                          "c1=u01&c3=1001&c6=c101&c2=A&next_record=true"
                          "&database=zododi&uid=u01&runid=pw1"))
                .find("锁定"),
            std::string::npos);
  EXPECT_EQ(store->unlockAccounts("zododi", "u01"), 1u);
  EXPECT_NE(login(loginUrl()).find("LOGIN SUCCESS"), std::string::npos);
  EXPECT_NE(login(otherLogin).find("LOGIN SUCCESS"), std::string::npos);
  other.stop();
}

// Guesses in parallel from one machine get no more checks than one after the other: its free
// failures, then one at a time as the waits allow.
TEST_P(ExamServerGuessing, ParallelGuessesGetNoMoreChecksThanOneAfterTheOther) {
  const std::string wrongPassword = Gbk("密码错误。");
  std::atomic<int> checked{0}, requests{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 8; ++t)
    guessers.emplace_back([&, t] {
      for (int n = 0; !stop; ++n) {
        HttpReply r = PostForm(loginUrl(), "user=u01&passwd=g" + std::to_string(t) + "x" +
                                               std::to_string(n) + "&database=zododi");
        ++requests;
        if (r.body.find(wrongPassword) != std::string::npos) ++checked;
      }
    });
  std::this_thread::sleep_for(milliseconds(2500));
  stop = true;
  for (auto& t : guessers) t.join();
  EXPECT_GT(requests.load(), 100);
  // 3 free, then waits of 100, 200, 400, 800 ms (and the pace): at most 4 more in 2.5 s.
  EXPECT_GE(checked.load(), 3);
  EXPECT_LE(checked.load(), 3 + 4);
  EXPECT_TRUE(store->lockedAccounts("").empty());
}

class ExamServerAddressGuessing : public ExamServerGuessing {
  void adjust(examserver::ServerOptions& o) const override {
    ExamServerGuessing::adjust(o);
    o.throttle.addressFailures = 30;
    o.throttle.addressInterval = milliseconds(1000);
  }
};

// One machine trying many names is slowed down; the room's other machines are not, and one
// address where the whole room logs in, some mistyping, is not slowed down either.
TEST_P(ExamServerAddressGuessing, AnAddressIsSlowedButARoomIsNot) {
  std::string csv = "user,password,name,department,database\n";
  for (int i = 0; i < 300; ++i)
    csv += "r" + std::to_string(i) + ",p" + std::to_string(i) + ",N,c101,room\n";
  WriteFile(dir / "room.csv", csv);
  examserver::ImportCandidates(*store, dir / "room.csv", examserver::CsvEncoding::Utf8, 1000);
  // 300 candidates from one address at once, one in fifteen mistyping first.
  std::atomic<int> in{0}, slowed{0};
  std::vector<std::thread> room;
  for (int i = 0; i < 300; ++i)
    room.emplace_back([&, i] {
      std::string u = "r" + std::to_string(i);
      if (i % 15 == 0) PostForm(loginUrl(), "user=" + u + "&passwd=typo&database=room");
      HttpReply r =
          PostForm(loginUrl(), "user=" + u + "&passwd=p" + std::to_string(i) + "&database=room");
      if (r.body.find("LOGIN SUCCESS") != std::string::npos) ++in;
      if (Utf8(r).find("秒后再试") != std::string::npos) ++slowed;
    });
  for (auto& t : room) t.join();
  EXPECT_EQ(in.load(), 300);
  EXPECT_EQ(slowed.load(), 0);
  // A machine that only guesses is slowed down after 30 failures, whatever the names.
  auto fromOther = [&](const std::string& body) {
    std::string req =
        "POST /cgi-bin/login?ZEPHRAN6.2 HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    Raw raw(server->port(), "127.0.0.3");
    raw.send(req);
    return examserver::Utf8FromGbkLossy(raw.waitForServer(milliseconds(5000)));
  };
  for (int i = 0; i < 30; ++i)
    EXPECT_NE(fromOther("user=x" + std::to_string(i) + "&passwd=p&database=room").find("不存在"),
              std::string::npos);
  std::string slowedDown = fromOther("user=r1&passwd=p1&database=room");
  EXPECT_NE(slowedDown.find("秒后再试"), std::string::npos) << slowedDown.substr(0, 300);
  EXPECT_EQ(slowedDown.find("LOGIN SUCCESS"), std::string::npos);
  // ... one check a second, never locked.
  std::this_thread::sleep_for(milliseconds(1100));
  EXPECT_NE(fromOther("user=r1&passwd=p1&database=room").find("LOGIN SUCCESS"), std::string::npos);
  // The room's address is still served at once.
  EXPECT_NE(PostForm(loginUrl(), "user=r2&passwd=p2&database=room").body.find("LOGIN SUCCESS"),
            std::string::npos);
}

// Every test above runs on each storage.
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerSmallBudget, ::testing::ValuesIn(kStorages),
                         StorageName);
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerDeadlines, ::testing::ValuesIn(kStorages), StorageName);
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerGuessing, ::testing::ValuesIn(kStorages), StorageName);
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerAddressGuessing, ::testing::ValuesIn(kStorages),
                         StorageName);
