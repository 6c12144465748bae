// exam_server_responder: an HTTP server on 127.0.0.1 that costs next to nothing, so that the
// load generator's own ceiling shows. It answers the candidate's three requests with the
// server's pages (the login banner, a paper, "完成！" with a stored digest) without checking or
// storing anything, counts the answer records it acknowledged, and tells them at GET /counts.
// One epoll loop per thread, each on a listening socket of its own (SO_REUSEPORT), all on one
// port. Stops on SIGTERM, or by itself after --seconds.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "routes/pages.h"
#include "util/stored_digest.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<long> g_logins{0}, g_papers{0}, g_formBatches{0}, g_multipartBatches{0}, g_records{0};

void OnTerm(int) { g_stop = true; }

struct Pages {
  std::string login, paper;
};

std::string Reply(unsigned status, std::string_view type, std::string_view body) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                  "\r\nContent-Type: " + std::string(type) +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return r.append(body);
}

// "完成！" as the server words it, with the marker a client reads the stored digest from.
std::string AcceptedPage(long records) {
  std::string page = examserver::MessagePage(
      "提交完成", "完成！已保存 " + std::to_string(records) + " 道题的答卷。");
  return page.insert(page.rfind("</body>"), exam::StoredMarker(std::string(64, 'a')));
}

long Count(std::string_view text, std::string_view what) {
  long n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool Multipart(std::string_view head) {
  return head.find("multipart/form-data") != std::string_view::npos;
}

// The answer records of a batch: one c3 (the question) each, as a form field or a part.
long Records(std::string_view head, std::string_view body) {
  if (Multipart(head)) return Count(body, "name=\"c3\"");
  return (body.substr(0, 3) == "c3=" ? 1 : 0) + Count(body, "&c3=");
}

std::string Answer(const Pages& pages, std::string_view head, std::string_view body) {
  std::string_view target = head.substr(0, head.find("\r\n"));
  constexpr std::string_view html = "text/html; charset=gbk";
  if (target.find(" /cgi-bin/login") != std::string_view::npos) {
    ++g_logins;
    return Reply(200, html, pages.login);
  }
  if (target.find(" /cgi-bin/loadhtml/") != std::string_view::npos) {
    ++g_papers;
    return Reply(200, html, pages.paper);
  }
  if (target.find(" /cgi-bin/input") != std::string_view::npos) {
    long records = Records(head, body);
    ++(Multipart(head) ? g_multipartBatches : g_formBatches);
    g_records += records;
    return Reply(200, html, AcceptedPage(records));
  }
  if (target.find(" /counts ") != std::string_view::npos)
    return Reply(200, "text/plain",
                 "logins " + std::to_string(g_logins) + " papers " + std::to_string(g_papers) +
                     " form " + std::to_string(g_formBatches) + " multipart " +
                     std::to_string(g_multipartBatches) + " records " + std::to_string(g_records) +
                     "\n");
  return Reply(404, "text/plain", "not here\n");
}

// The value of header `name` (lower case) in a request head, or -1.
long HeaderNumber(std::string_view head, std::string_view name) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
    if (same) return std::atol(std::string(line.substr(name.size() + 1)).c_str());
  }
  return -1;
}

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd;
  uint64_t serial;  // tells a connection from a later one on the same descriptor
  std::string in, out;
  size_t outAt = 0;
  bool watchingOut = false;  // EPOLLOUT asked for: a reply did not fit the socket
};

class Loop {
 public:
  Loop(int listener, const Pages& pages, std::chrono::milliseconds delay)
      : m_listener(listener), m_pages(pages), m_delay(delay) {}
  void run();

 private:
  // A reply held back until it is due (--delay): a server that takes its time, so that many
  // requests are in flight at once.
  struct Held {
    Clock::time_point due;
    int fd;
    uint64_t serial;
    std::string reply;
  };
  int waitMs() const;
  void release();
  void accept();
  bool read(Connection& c);  // false: close it
  bool flush(Connection& c);
  void watch(Connection& c, bool out);
  void close(int fd);

  int m_listener, m_epoll = -1;
  const Pages& m_pages;
  std::chrono::milliseconds m_delay;
  std::unordered_map<int, std::unique_ptr<Connection>> m_conns;
  std::deque<Held> m_held;  // in the order they are due: one delay for all
  uint64_t m_serial = 0;
};

void Loop::run() {
  m_epoll = epoll_create1(0);
  epoll_event ev{EPOLLIN, {.fd = m_listener}};
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &ev);
  std::vector<epoll_event> events(256);
  while (!g_stop) {
    int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), waitMs());
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == m_listener) {
        accept();
        continue;
      }
      auto it = m_conns.find(fd);
      if (it == m_conns.end()) continue;
      Connection& c = *it->second;
      bool keep = (events[i].events & (EPOLLERR | EPOLLHUP)) == 0;
      if (keep && (events[i].events & EPOLLOUT)) keep = flush(c);
      if (keep && (events[i].events & EPOLLIN)) keep = read(c);
      if (!keep) close(fd);
    }
    release();
  }
  for (auto& [fd, c] : m_conns) ::close(fd);
  ::close(m_epoll);
}

int Loop::waitMs() const {
  if (m_held.empty()) return 200;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_held.front().due - Clock::now());
  return static_cast<int>(std::clamp<long>(wait.count(), 0, 200));
}

void Loop::release() {
  auto now = Clock::now();
  while (!m_held.empty() && m_held.front().due <= now) {
    Held h = std::move(m_held.front());
    m_held.pop_front();
    auto it = m_conns.find(h.fd);
    if (it == m_conns.end() || it->second->serial != h.serial) continue;  // closed meanwhile
    it->second->out += h.reply;
    if (!flush(*it->second)) close(h.fd);
  }
}

void Loop::accept() {
  for (;;) {
    int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event ev{EPOLLIN | EPOLLRDHUP, {.fd = fd}};
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    m_conns[fd] = std::make_unique<Connection>(Connection{fd, ++m_serial, {}, {}, 0, false});
  }
}

bool Loop::read(Connection& c) {
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(c.fd, buf, sizeof buf);
    if (got == 0) return false;
    if (got < 0) break;
    c.in.append(buf, static_cast<size_t>(got));
  }
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  // Every whole request in, answered in order (a client may send the next before reading).
  for (;;) {
    size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Thousands of connections wait between requests: none keeps a batch's room meanwhile.
      if (c.in.empty()) std::string().swap(c.in);
      return true;
    }
    std::string_view head(c.in.data(), end + 2);
    long length = std::max(0L, HeaderNumber(head, "content-length"));
    if (head.find("chunked") != std::string_view::npos) {
      c.out += Reply(411, "text/plain", "a length, please\n");
      flush(c);
      return false;
    }
    size_t total = end + 4 + static_cast<size_t>(length);
    if (c.in.size() < total) return true;
    std::string reply = Answer(m_pages, head, std::string_view(c.in).substr(end + 4, length));
    c.in.erase(0, total);
    if (m_delay.count() > 0) {
      m_held.push_back({Clock::now() + m_delay, c.fd, c.serial, std::move(reply)});
      continue;
    }
    c.out += reply;
    if (!flush(c)) return false;
  }
}

bool Loop::flush(Connection& c) {
  while (c.outAt < c.out.size()) {
    ssize_t put = ::write(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt);
    if (put < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!c.watchingOut) watch(c, true);
      return true;
    }
    c.outAt += static_cast<size_t>(put);
  }
  c.out.clear();
  c.outAt = 0;
  if (c.watchingOut) watch(c, false);
  return true;
}

void Loop::watch(Connection& c, bool out) {
  epoll_event ev{EPOLLIN | EPOLLRDHUP | (out ? EPOLLOUT : 0u), {.fd = c.fd}};
  epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
  c.watchingOut = out;
}

void Loop::close(int fd) {
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  m_conns.erase(fd);
}

// A listening socket on 127.0.0.1:port (0: any free port) that shares its port.
int Listen(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4096) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

unsigned short PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void Usage() {
  std::cout << "usage: exam_server_responder [--threads N] [--questions N] [--seconds N]\n"
               "                             [--delay MS]\n"
               "Answers logins, papers and answer batches on 127.0.0.1 at a free port (printed\n"
               "as \"listening on 127.0.0.1:PORT\") without checking or storing anything;\n"
               "GET /counts tells the logins, papers, form and multipart batches and answer\n"
               "records it answered.\n"
               "--delay holds every reply MS milliseconds, as a slow server would, so that\n"
               "many requests are in flight at once. Defaults: 1 thread, a paper of 200\n"
               "questions, no delay, stops by itself after 900 s.\n";
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1, questions = 200, seconds = 900, delayMs = 0;
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    if (args.option() == "--threads")
      threads = std::max(1, std::stoi(args.value()));
    else if (args.option() == "--questions")
      questions = std::max(1, std::stoi(args.value()));
    else if (args.option() == "--delay")
      delayMs = std::max(0, std::stoi(args.value()));
    else if (args.option() == "--seconds")
      seconds = std::max(1, std::stoi(args.value()));
    else {
      Usage();
      return args.option() == "--help" ? 0 : 2;
    }
  }
  std::signal(SIGTERM, &OnTerm);
  std::signal(SIGPIPE, SIG_IGN);
  Pages pages{examserver::LoginSuccessPage("Candidate", "pw", "b1", examserver::LoginTimeNow()),
              exambench::ChoicePaper(questions)};
  std::vector<int> listeners{Listen(0)};
  if (listeners[0] < 0) return 1;
  unsigned short port = PortOf(listeners[0]);
  for (int t = 1; t < threads; ++t) listeners.push_back(Listen(port));
  std::printf("listening on 127.0.0.1:%u\n", port);
  std::fflush(stdout);
  std::vector<std::thread> loops;
  for (int fd : listeners)
    loops.emplace_back(
        [fd, &pages, delayMs] { Loop(fd, pages, std::chrono::milliseconds(delayMs)).run(); });
  for (int waited = 0; waited < seconds * 10 && !g_stop; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  g_stop = true;
  for (auto& t : loops) t.join();
  return 0;
}
