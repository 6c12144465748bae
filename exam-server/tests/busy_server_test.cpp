// A server too busy to read a kept-alive connection for a while: the request that waits in the
// socket is the server's delay, not a slow client, and must get its reply; a connection shut
// down past its deadline has nothing more handled (its reply could not go out, and the client
// would send the request again).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "loopback.h"
#include "server_fixture.h"
#include "transport/conn_watch.h"

using namespace examtest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK

// Waits up to `within` for the condition.
template <typename F>
bool WaitFor(F condition, milliseconds within) {
  const auto until = Clock::now() + within;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// One connection kept alive between requests, as libcurl keeps a candidate's.
class KeptAlive {
 public:
  explicit KeptAlive(unsigned short port) : m_fd(ConnectLoopback(port)) {}
  ~KeptAlive() {
    if (m_fd >= 0) close(m_fd);
  }
  KeptAlive(const KeptAlive&) = delete;
  KeptAlive& operator=(const KeptAlive&) = delete;

  bool post(const std::string& body) {
    const std::string head =
        "POST /cgi-bin/input?%B4%F0%BE%ED HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    return SendAll(m_fd, (head + body).data(), head.size() + body.size());
  }

  // The next reply's body; nothing when the server closed the connection before it.
  std::optional<std::string> reply(milliseconds within) {
    const auto until = Clock::now() + within;
    size_t length = std::string::npos, bodyAt = std::string::npos;
    while (bodyAt == std::string::npos || m_in.size() < bodyAt + length) {
      if (bodyAt == std::string::npos && (bodyAt = m_in.find("\r\n\r\n")) != std::string::npos) {
        bodyAt += 4;
        const size_t at = m_in.find("Content-Length: ");
        if (at == std::string::npos || at > bodyAt) return std::nullopt;
        length = std::stoul(m_in.substr(at + 16));
        continue;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{m_fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
      char buf[65536];
      const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      m_in.append(buf, static_cast<size_t>(n));
    }
    std::string body = m_in.substr(bodyAt, length);
    m_in.erase(0, bodyAt + length);
    return body;
  }

 private:
  int m_fd;
  std::string m_in;
};

std::string Batch(const std::string& user, const std::string& password, const std::string& doc,
                  const std::string& text) {
  return "c1=" + user + "&c3=" + doc + "&c6=c101&c2=" + text +
         "&next_record=true&database=zododi&uid=" + user + "&runid=" + password;
}

// Holds the storage's write side for u01 from a connection of its own, so that the server's
// thread that stores u01's batch waits.
class StoreHold {
 public:
  StoreHold(const std::string& location, bool postgres) : m_db(location) {
    if (postgres) {
      m_db.exec("BEGIN");
      m_db.exec("SELECT pg_advisory_xact_lock(hashtext('zododi'), hashtext('u01'))");
    } else {
      m_db.exec("BEGIN IMMEDIATE");
    }
  }
  void release() { m_db.exec("ROLLBACK"); }

 private:
  OtherConnection m_db;
};

class ExamServerBusy : public ExamServerHttp {
  void adjust(examserver::ServerOptions& o) const override {
    o.threads = 1;  // one thread: while it stores one batch, no other connection is read
    o.deadlines.headers = milliseconds(500);
  }
};

}  // namespace

TEST_P(ExamServerBusy, ARequestThatWaitedUnreadBehindABusyServerGetsItsReplyAndIsStoredOnce) {
  KeptAlive workstation(server->port());
  ASSERT_TRUE(workstation.post(Batch("u04", "pw4", "1001", "FIRST")));
  auto first = workstation.reply(milliseconds(5000));
  ASSERT_TRUE(first);
  EXPECT_NE(first->find(kDone), std::string::npos);

  StoreHold hold(location, postgres());
  std::optional<HttpReply> other;
  std::thread blocker([&] { other = PostForm(inputUrl(), Batch("u01", "pw1", "1001", "A")); });
  std::this_thread::sleep_for(milliseconds(300));  // the server's thread now waits in the store
  // The workstation's next batch comes in time and waits in the socket, unread, well past the
  // deadline for headers.
  ASSERT_TRUE(workstation.post(Batch("u04", "pw4", "1002", "SECOND")));
  std::this_thread::sleep_for(milliseconds(1500));
  hold.release();
  blocker.join();
  ASSERT_TRUE(other);
  EXPECT_NE(other->body.find(kDone), std::string::npos);
  auto second = workstation.reply(milliseconds(10000));
  ASSERT_TRUE(second) << "no reply; batches stored: " << store->countSubmissions();
  EXPECT_NE(second->find(kDone), std::string::npos);
  EXPECT_EQ(store->countSubmissions(), 3);
  EXPECT_EQ(server->deadlineShutdowns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Storage, ExamServerBusy, ::testing::ValuesIn(kStorages), StorageName);

// The watcher on its own, on a socket pair: the deadline for headers is 100 ms.
class ConnectionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
    examserver::DeadlineOptions o;
    o.headers = milliseconds(100);
    m_watch = std::make_unique<examserver::ConnectionWatch>(o);
    m_watch->start();
  }
  void TearDown() override {
    m_watch->stop();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  int server() const { return m_fds[0]; }
  int client() const { return m_fds[1]; }
  int m_fds[2] = {-1, -1};
  std::unique_ptr<examserver::ConnectionWatch> m_watch;
};

TEST_F(ConnectionWatchTest, AConnectionShutDownPastItsDeadlineHasNothingMoreHandled) {
  auto* e = m_watch->opened(server());
  ASSERT_TRUE(WaitFor([&] { return m_watch->shutdowns() == 1; }, milliseconds(3000)));
  char c;
  EXPECT_EQ(read(client(), &c, 1), 0);  // the client sees the connection closed
  // What the daemon may still read of it is not to be handled: its reply could not go out.
  EXPECT_FALSE(m_watch->bodyBytes(e, 100));
  EXPECT_FALSE(m_watch->working(e));
  m_watch->closed(e);
}

TEST_F(ConnectionWatchTest, BytesWaitingUnreadSpareAConnectionUntilTheyAreRead) {
  auto* e = m_watch->opened(server());
  ASSERT_EQ(write(client(), "POST / HTTP/1.1\r\n", 17), 17);
  std::this_thread::sleep_for(milliseconds(600));  // six deadlines
  EXPECT_EQ(m_watch->shutdowns(), 0u);
  char buf[64];
  ASSERT_EQ(read(server(), buf, sizeof buf), 17);
  // Read, and the rest of the headers does not come: the deadline holds again.
  EXPECT_TRUE(WaitFor([&] { return m_watch->shutdowns() == 1; }, milliseconds(3000)));
  m_watch->closed(e);
}

TEST_F(ConnectionWatchTest, ARequestBeingHandledIsLeftAlone) {
  auto* e = m_watch->opened(server());
  m_watch->headersDone(e, true);
  EXPECT_TRUE(m_watch->bodyBytes(e, 100));
  EXPECT_TRUE(m_watch->working(e));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(m_watch->shutdowns(), 0u);
  EXPECT_TRUE(m_watch->working(e));
  m_watch->closed(e);
}
