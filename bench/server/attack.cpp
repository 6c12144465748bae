// Attack runs against exam-server, each on a server it starts itself on 127.0.0.1 and each
// bounded in connections and time:
//   memory   40 connections hold 63 MiB bodies for an unknown database (url-encoded, the
//            account last; multipart, the account first); prints the server's peak memory.
//   slow     4,000 connections send their headers a line every few seconds (and reconnect when
//            closed) while 300 candidates log in; prints the logins' p99.
//   guess    one machine guesses one account's password as fast as it can; prints the guesses
//            per second whose password was checked, before and after the 10th failure.
// Sources are loopback addresses 127.0.0.x, so that one run can play several machines.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "loopback.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

using exambench::Percentile;

struct Options {
  std::string runs = "memory,slow,guess";
  std::string server = EXAM_SERVER_BIN;
  int bodies = 40;
  uint64_t bodyBytes = 63ull << 20;
  int slowConnections = 4000;
  int slowAddresses = 16;
  int candidates = 300;
  double loginSpread = 10;
  int kdfIterations = 100000;
  double guessSeconds = 10;  // measured after the 10th failure
  int guessThreads = 8;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A seeded data file and a running server.
struct Server {
  fs::path dir;
  pid_t pid = -1;
  unsigned short port = 0;

  bool start(const Options& o, int candidates) {
    char tmpl[] = "/tmp/exam-server-attack-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir = tmpl;
    exambench::WriteSeed(dir, exambench::BenchCandidates("cand", candidates),
                         exambench::ChoicePaper(20));
    std::string data = (dir / "exam.db").string();
    if (!exambench::ImportSeed(o.server, data, dir, "bench", "b1", o.kdfIterations)) return false;
    exambench::ServeProcess serve = exambench::StartServe(o.server, data);
    pid = serve.pid;
    if (!serve.started() || serve.port() == 0) return false;
    port = serve.port();
    return true;
  }
  long peakKb() const { return exambench::PeakKb(pid); }
  void stop() {
    if (pid > 0) {
      exambench::StopProcess(pid);
      pid = -1;
    }
    if (!dir.empty()) fs::remove_all(dir);
  }
  ~Server() { stop(); }
};

int ConnectFrom(const std::string& from, unsigned short port, bool nonBlocking = false) {
  int fd = examtest::ConnectLoopback(port, from);
  if (fd >= 0 && nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

using examtest::SendAll;

// The server gave up on the connection (closed it or answered).
bool ServerEnded(int fd) {
  char buf[512];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || n > 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// --- memory -------------------------------------------------------------------------------

void MemoryRun(const Options& o, bool multipart, int addresses) {
  Server s;
  if (!s.start(o, 1)) {
    std::cerr << "server did not start\n";
    return;
  }
  long baseKb = s.peakKb();
  std::atomic<int> refused{0}, held{0};
  std::atomic<uint64_t> sentTotal{0};
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  std::atomic<bool> release{false};
  auto t0 = Clock::now();
  for (int i = 0; i < o.bodies; ++i)
    threads.emplace_back([&, i] {
      std::string from = "127.0.0." + std::to_string(2 + i % addresses);
      int fd = ConnectFrom(from, s.port);
      if (fd < 0) {
        ++refused;
        ++finished;
        return;
      }
      std::string head, tail;
      if (multipart) {
        auto part = [](const std::string& n, const std::string& v) {
          return "--XbOuNdX\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v +
                 "\r\n";
        };
        head = part("database", "nodb") + part("uid", "cand1") + part("runid", "x") +
               part("submit", "submit") + part("c1", "cand1") + part("c3", "9001") +
               part("c6", "b1") +
               "--XbOuNdX\r\nContent-Disposition: form-data; name=\"c2\"; "
               "filename=\"C:\\BIG.BIN\"\r\nContent-Type: bin\r\n\r\n";
      } else {
        head = "c1=cand1&c3=9001&c6=b1&c2=";
      }
      uint64_t length = o.bodyBytes;
      std::string req = std::string("POST /cgi-bin/input?%B4%F0%BE%ED HTTP/1.1\r\nHost: x\r\n") +
                        "Content-Type: " +
                        (multipart ? "multipart/form-data; boundary=XbOuNdX"
                                   : "application/x-www-form-urlencoded") +
                        "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + head;
      bool ok = SendAll(fd, req.data(), req.size());
      uint64_t sent = head.size();
      std::string chunk(1 << 20, 'a');
      // All but the last byte: the body is held open, as the probe did.
      while (ok && sent + 1 < length) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - 1 - sent));
        ok = SendAll(fd, chunk.data(), n);
        if (ok) sent += n;
        sentTotal += ok ? n : 0;
      }
      if (ok && !ServerEnded(fd))
        ++held;
      else
        ++refused;
      ++finished;
      while (!release) std::this_thread::sleep_for(milliseconds(50));
      close(fd);
    });
  while (finished < o.bodies && Clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(milliseconds(100));
  std::this_thread::sleep_for(milliseconds(1000));  // hold them a moment
  long peakKb = s.peakKb();
  release = true;
  for (auto& t : threads) t.join();
  double secs = Seconds(Clock::now() - t0);
  std::printf("memory (%s, account %s, from %d address%s): %d bodies of %.0f MiB\n",
              multipart ? "multipart" : "url-encoded", multipart ? "first" : "last", addresses,
              addresses == 1 ? "" : "es", o.bodies, o.bodyBytes / 1048576.0);
  std::printf("  sent %.0f MiB in %.1f s; held to the last byte: %d, refused before: %d\n",
              sentTotal.load() / 1048576.0, secs, held.load(), refused.load());
  std::printf("  server peak memory (VmHWM): %.1f MB (%.1f MB at start)   target < 512 MB\n",
              peakKb / 1024.0, baseKb / 1024.0);
}

// --- slow clients --------------------------------------------------------------------------

using exambench::Collect;

// count connections from one address that send a header line every 5 s and never finish it,
// reconnecting when the server closes them; open: those connected and not yet seen closed.
void SlowClients(const std::string& from, int count, unsigned short port,
                 const std::atomic<bool>& stop, std::atomic<long>& open,
                 std::atomic<long>& reconnects) {
  std::vector<int> fds(static_cast<size_t>(std::max(count, 0)), -1);
  // Opened over the first 3 s, so that their deadlines do not all fall at one moment.
  std::vector<Clock::time_point> retry(fds.size());
  for (size_t i = 0; i < retry.size(); ++i)
    retry[i] = Clock::now() + milliseconds(3000 * i / std::max<size_t>(1, retry.size()));
  const std::string first = "POST /cgi-bin/login?ZEPHRAN6.2 HTTP/1.1\r\n";
  auto lastLine = Clock::now();
  while (!stop) {
    auto now = Clock::now();
    bool line = now - lastLine > std::chrono::seconds(5);
    if (line) lastLine = now;
    for (size_t i = 0; i < fds.size() && !stop; ++i) {
      if (fds[i] >= 0 && ServerEnded(fds[i])) {
        close(fds[i]);
        --open;
        fds[i] = -1;
        retry[i] = now + milliseconds(500);
      }
      if (fds[i] < 0 && now >= retry[i]) {
        fds[i] = ConnectFrom(from, port, true);
        if (fds[i] >= 0) {
          send(fds[i], first.data(), first.size(), MSG_NOSIGNAL);
          ++reconnects;
          ++open;
        } else {
          retry[i] = now + milliseconds(500);
        }
      }
      if (fds[i] >= 0 && line) send(fds[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

std::string LoginUrl(unsigned short port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/login?ZEPHRAN6.2";
}

// Sets h up for a login post of form (kept by the caller) whose page goes to body.
void SetUpLogin(CURL* h, const std::string& url, const std::string& form, std::string& body) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
}

// Candidate i's login: its time in seconds, or nullopt when it did not get in.
std::optional<double> TimedLogin(unsigned short port, int i) {
  CURL* h = curl_easy_init();
  std::string body, form = "user=cand" + std::to_string(i) + "&passwd=pw" +
                           std::to_string(i * 7919) + "&database=bench";
  std::string url = LoginUrl(port);
  SetUpLogin(h, url, form, body);
  auto t0 = Clock::now();
  bool ok = curl_easy_perform(h) == CURLE_OK && body.find("LOGIN SUCCESS") != std::string::npos;
  double secs = Seconds(Clock::now() - t0);
  curl_easy_cleanup(h);
  if (!ok) return std::nullopt;
  return secs;
}

void SlowRun(const Options& o) {
  Server s;
  auto seed0 = Clock::now();
  if (!s.start(o, o.candidates)) {
    std::cerr << "server did not start\n";
    return;
  }
  double seedSeconds = Seconds(Clock::now() - seed0);
  std::atomic<bool> stop{false};
  std::atomic<long> open{0}, reconnects{0};  // open: connected and not yet seen closed
  std::vector<std::thread> attackers;
  int perAddress = (o.slowConnections + o.slowAddresses - 1) / o.slowAddresses;
  for (int a = 0; a < o.slowAddresses; ++a)
    attackers.emplace_back([&, a] {
      SlowClients("127.0.0." + std::to_string(10 + a),
                  std::min(perAddress, o.slowConnections - a * perAddress), s.port, stop, open,
                  reconnects);
    });
  // Let the crowd build up, then the room logs in.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  std::vector<long> openSamples;
  std::mutex m;
  std::vector<double> logins;
  std::atomic<int> failures{0};
  std::vector<std::thread> room;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> spread(0, o.loginSpread);
  auto start = Clock::now();
  std::atomic<bool> roomDone{false};
  std::thread sampler([&] {
    while (!roomDone) {
      {
        std::lock_guard<std::mutex> lock(m);
        openSamples.push_back(open.load());
      }
      std::this_thread::sleep_for(milliseconds(250));
    }
  });
  for (int i = 0; i < o.candidates; ++i) {
    double offset = spread(rng);
    room.emplace_back([&, i, offset] {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(offset)));
      std::optional<double> secs = TimedLogin(s.port, i);
      std::lock_guard<std::mutex> lock(m);
      // A login that failed never got in: it counts as the slowest of all.
      logins.push_back(secs ? *secs : 1e9);
      if (!secs) ++failures;
    });
  }
  for (auto& t : room) t.join();
  roomDone = true;
  sampler.join();
  stop = true;
  for (auto& t : attackers) t.join();
  long lowOpen =
      openSamples.empty() ? 0 : *std::min_element(openSamples.begin(), openSamples.end());
  std::sort(openSamples.begin(), openSamples.end());
  long medianOpen = openSamples.empty() ? 0 : openSamples[openSamples.size() / 2];
  std::printf(
      "slow clients: %d connections from %d addresses sending a header line every 5 s,\n"
      "  reconnecting when closed (%ld connects); open during the logins: median %ld, "
      "least %ld\n",
      o.slowConnections, o.slowAddresses, reconnects.load(), medianOpen, lowOpen);
  std::printf(
      "  %d candidates logging in within %.0f s (PBKDF2 %d iterations; seeding %.1f s):"
      " failures %d\n",
      o.candidates, o.loginSpread, o.kdfIterations, seedSeconds, failures.load());
  auto ms = [](double seconds) {
    return seconds >= 1e9 ? std::string("never (failed)")
                          : std::to_string(seconds * 1000).substr(0, 7) + " ms";
  };
  std::printf("  login p50 %s, p99 %s, max %s   target p99 < 1000 ms\n",
              ms(Percentile(logins, 0.5)).c_str(), ms(Percentile(logins, 0.99)).c_str(),
              ms(logins.empty() ? 0 : *std::max_element(logins.begin(), logins.end())).c_str());
}

// --- password guessing ---------------------------------------------------------------------

void GuessRun(const Options& o) {
  Server s;
  if (!s.start(o, 2)) {
    std::cerr << "server did not start\n";
    return;
  }
  const std::string wrong = "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";  // 密码错误
  std::atomic<long> checked{0}, checkedAfter{0}, answered{0}, answeredAfter{0};
  std::atomic<int> failuresSeen{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> tenth{false};
  Clock::time_point tenthAt{};
  std::mutex m;
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < o.guessThreads; ++t)
    threads.emplace_back([&, t] {
      CURL* h = curl_easy_init();
      std::string url = LoginUrl(s.port);
      long n = 0;
      while (!stop) {
        std::string body, form = "user=cand1&passwd=guess" + std::to_string(t) + "-" +
                                 std::to_string(n++) + "&database=bench";
        SetUpLogin(h, url, form, body);
        if (curl_easy_perform(h) != CURLE_OK) continue;
        bool after = tenth.load();
        ++(after ? answeredAfter : answered);
        // "密码错误。" alone: the password was checked. Waits and locks say more.
        if (body.find(wrong + "\xA1\xA3") != std::string::npos) {
          ++(after ? checkedAfter : checked);
          if (++failuresSeen == 10) {
            std::lock_guard<std::mutex> lock(m);
            tenthAt = Clock::now();
            tenth = true;
          }
        }
      }
      curl_easy_cleanup(h);
    });
  // Until the 10th failure (at most 120 s), then the measured time.
  while (!tenth && Clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(milliseconds(50));
  auto measureStart = Clock::now();
  std::this_thread::sleep_for(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.guessSeconds)));
  stop = true;
  for (auto& t : threads) t.join();
  double before = Seconds((tenth ? tenthAt : Clock::now()) - t0);
  double after = Seconds(Clock::now() - measureStart);
  // And the right password once the guessing is over.
  std::string body;
  CURL* h = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(s.port) + "/cgi-bin/login?ZEPHRAN6.2";
  std::string form = "user=cand1&passwd=pw7919&database=bench";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_perform(h);
  curl_easy_cleanup(h);
  std::printf("password guessing: %d threads from one machine against one account\n",
              o.guessThreads);
  std::printf("  until the 10th failure: %.1f s, %ld requests answered, %ld passwords checked\n",
              before, answered.load(), checked.load());
  std::printf(
      "  after it: %.1f s, %ld requests answered (%.0f/s), %ld passwords checked = "
      "%.2f guesses/s accepted   target < 1\n",
      after, answeredAfter.load(), answeredAfter.load() / after, checkedAfter.load(),
      checkedAfter.load() / after);
  std::printf("  the right password afterwards: %s\n",
              body.find("LOGIN SUCCESS") != std::string::npos ? "logged in" : "refused");
}

void Usage() {
  std::cout
      << "usage: exam_server_attack [--runs memory,slow,guess] [--server PATH]\n"
         "                          [--bodies N] [--body-mib N] [--slow N] [--slow-addresses N]\n"
         "                          [--candidates N] [--login-spread S] [--kdf-iterations N]\n"
         "                          [--guess-seconds S] [--guess-threads N]\n"
         "Defaults: 40 bodies of 63 MiB; 4000 slow connections from 16 addresses while 300\n"
         "candidates log in within 10 s (PBKDF2 100000 iterations); 8 guessing threads, measured\n"
         "for 10 s after the 10th failure.\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--runs")
      o.runs = args.value();
    else if (a == "--server")
      o.server = args.value();
    else if (a == "--bodies")
      o.bodies = std::stoi(args.value());
    else if (a == "--body-mib")
      o.bodyBytes = std::stoull(args.value()) << 20;
    else if (a == "--slow")
      o.slowConnections = std::stoi(args.value());
    else if (a == "--slow-addresses")
      o.slowAddresses = std::max(1, std::stoi(args.value()));
    else if (a == "--candidates")
      o.candidates = std::stoi(args.value());
    else if (a == "--login-spread")
      o.loginSpread = std::stod(args.value());
    else if (a == "--kdf-iterations")
      o.kdfIterations = std::stoi(args.value());
    else if (a == "--guess-seconds")
      o.guessSeconds = std::stod(args.value());
    else if (a == "--guess-threads")
      o.guessThreads = std::stoi(args.value());
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 16384) {
    files.rlim_cur = std::min<rlim_t>(16384, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_ALL);
  auto has = [&](const char* run) { return o.runs.find(run) != std::string::npos; };
  // "memory" runs all three; "memory-form", "memory-spread", "memory-multipart" one each.
  if (has("memory-form") || o.runs.find("memory,") != std::string::npos || o.runs == "memory")
    MemoryRun(o, false, 1);
  if (has("memory-spread") || o.runs.find("memory,") != std::string::npos || o.runs == "memory")
    MemoryRun(o, false, 10);
  if (has("memory-multipart") || o.runs.find("memory,") != std::string::npos || o.runs == "memory")
    MemoryRun(o, true, 1);
  if (has("slow")) SlowRun(o);
  if (has("guess")) GuessRun(o);
  curl_global_cleanup();
  return 0;
}
