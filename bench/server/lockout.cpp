// The lock-out run: many machines guess wrong passwords for every account of a room while each
// candidate logs in and hands in with his right password from his own workstation. Prints how
// many candidates were refused (any refusal of a right password), how many guesses per account
// and second had their password checked, and the honest candidates' login times.
// Sources are loopback addresses (127.0.0.x for the guessers, 127.1.x.y for the workstations),
// all local, so that one run can play a whole room.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Options {
  std::string server = EXAM_SERVER_BIN;
  int accounts = 300;
  int addresses = 30;
  int threadsPerAddress = 2;
  double seconds = 120;
  int kdfIterations = 100000;
  int focus = 0;  // guess only the first N accounts (0: all of them)
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const std::string kWrong = "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\xA1\xA3";  // 密码错误。
const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";                   // 完成！

struct Post {
  std::string body;
  bool ok = false;  // a reply came
};

// A POST of form from the loopback address `from`, on the handle h (kept alive between calls).
Post PostFrom(CURL* h, const std::string& url, const std::string& from, const std::string& form) {
  Post p;
  std::string iface = "host!" + from;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_INTERFACE, iface.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &exambench::Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &p.body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  p.ok = curl_easy_perform(h) == CURLE_OK;
  return p;
}

struct Tally {
  std::vector<std::atomic<long>> checkedPerAccount;
  std::atomic<long> requests{0}, checked{0}, slowed{0}, locked{0};
  explicit Tally(int accounts) : checkedPerAccount(static_cast<size_t>(accounts)) {}
};

void Guesser(const Options& o, const std::string& url, const std::string& from, int seed,
             const std::atomic<bool>& stop, Tally& t) {
  CURL* h = curl_easy_init();
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::vector<int> order(static_cast<size_t>(o.accounts));
  for (int i = 0; i < o.accounts; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (long n = 0; !stop; ++n) {
    int account =
        o.focus > 0 ? static_cast<int>(n % o.focus) : order[static_cast<size_t>(n % o.accounts)];
    std::string form = "user=cand" + std::to_string(account) + "&passwd=g" + std::to_string(rng()) +
                       "&database=bench";
    Post p = PostFrom(h, url, from, form);
    if (!p.ok) continue;
    ++t.requests;
    if (p.body.find(kWrong) != std::string::npos) {
      ++t.checked;
      ++t.checkedPerAccount[static_cast<size_t>(account)];
    } else if (p.body.find("\xCB\xF8\xB6\xA8") != std::string::npos) {  // 锁定
      ++t.locked;
    } else {
      ++t.slowed;
    }
  }
  curl_easy_cleanup(h);
}

struct Candidate {
  bool refused = false, neverIn = false, handedIn = false;
  double login = 1e9;  // seconds from the first try until logged in
};

// Candidate i from its own workstation: logs in (again after a refusal, as the candidate would
// after reading it), then hands in, until the run ends.
Candidate Honest(const std::string& base, int i, Clock::time_point end) {
  Candidate c;
  std::string from = "127.1." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
  std::string user = "cand" + std::to_string(i), pw = "pw" + std::to_string(i * 7919);
  CURL* h = curl_easy_init();
  auto t0 = Clock::now();
  bool in = false;
  while (!in && Clock::now() < end) {
    Post p = PostFrom(h, base + "/cgi-bin/login?ZEPHRAN6.2", from,
                      "user=" + user + "&passwd=" + pw + "&database=bench");
    in = p.ok && p.body.find("LOGIN SUCCESS") != std::string::npos;
    if (!in) {
      c.refused = true;
      std::this_thread::sleep_for(milliseconds(3000));
    }
  }
  if (in) c.login = Seconds(Clock::now() - t0);
  c.neverIn = !in;
  while (in && !c.handedIn && Clock::now() < end) {
    Post p =
        PostFrom(h, base + "/cgi-bin/input?%B4%F0%BE%ED", from,
                 "c1=" + user + "&c3=9001&c6=b1&c2=A&next_record=true&database=bench&uid=" + user +
                     "&runid=" + pw);
    c.handedIn = p.ok && p.body.find(kDone) != std::string::npos;
    if (!c.handedIn) {
      c.refused = true;
      std::this_thread::sleep_for(milliseconds(3000));
    }
  }
  curl_easy_cleanup(h);
  return c;
}

struct Seeded {
  fs::path dir;
  exambench::ServeProcess serve;
  ~Seeded() {
    if (serve.pid > 0) exambench::StopProcess(serve.pid);
    if (!dir.empty()) fs::remove_all(dir);
  }
};

bool StartServer(const Options& o, Seeded& s) {
  char tmpl[] = "/tmp/exam-server-lockout-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  s.dir = tmpl;
  exambench::WriteSeed(s.dir, exambench::BenchCandidates("cand", o.accounts),
                       exambench::ChoicePaper(20));
  std::string data = (s.dir / "exam.db").string();
  if (!exambench::ImportSeed(o.server, data, s.dir, "bench", "b1", o.kdfIterations)) return false;
  s.serve = exambench::StartServe(o.server, data);
  return s.serve.started() && s.serve.port() != 0;
}

void Report(const Options& o, const Tally& t, const std::vector<Candidate>& room, double secs) {
  int refused = 0, neverIn = 0, handedIn = 0;
  std::vector<double> logins;
  for (const Candidate& c : room) {
    refused += c.refused;
    neverIn += c.neverIn;
    handedIn += c.handedIn;
    logins.push_back(c.login);
  }
  long most = 0;
  for (const auto& n : t.checkedPerAccount) most = std::max(most, n.load());
  int guessed = o.focus > 0 ? std::min(o.focus, o.accounts) : o.accounts;
  std::printf("lock-out: %d addresses x %d threads guessing for %d of %d accounts, %.0f s\n",
              o.addresses, o.threadsPerAddress, guessed, o.accounts, secs);
  std::printf("  guesses answered %ld: password checked %ld, slowed %ld, locked %ld\n",
              t.requests.load(), t.checked.load(), t.slowed.load(), t.locked.load());
  std::printf("  accepted guesses per account per second: mean %.3f, most %.3f   target < 1\n",
              t.checked.load() / (secs * guessed), most / secs);
  std::printf("  candidates refused: %d of %d (never logged in %d, handed in %d)   target 0\n",
              refused, static_cast<int>(room.size()), neverIn, handedIn);
  auto ms = [](double s) {
    return s >= 1e9 ? std::string("never") : std::to_string(static_cast<long>(s * 1000)) + " ms";
  };
  std::printf("  honest login p50 %s, p99 %s, max %s   target p99 < 1000 ms\n",
              ms(exambench::Percentile(logins, 0.5)).c_str(),
              ms(exambench::Percentile(logins, 0.99)).c_str(),
              ms(*std::max_element(logins.begin(), logins.end())).c_str());
}

void Run(const Options& o) {
  Seeded s;
  if (!StartServer(o, s)) {
    std::cerr << "server did not start\n";
    return;
  }
  std::string base = "http://" + s.serve.address();
  std::atomic<bool> stop{false};
  Tally tally(o.accounts);
  std::vector<std::thread> guessers;
  auto start = Clock::now();
  auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int a = 0; a < o.addresses; ++a)
    for (int k = 0; k < o.threadsPerAddress; ++k)
      guessers.emplace_back([&, a, k] {
        Guesser(o, base + "/cgi-bin/login?ZEPHRAN6.2", "127.0.0." + std::to_string(10 + a),
                a * 100 + k, stop, tally);
      });
  // The candidates arrive over the run, most of them while the guessing is well under way.
  std::vector<Candidate> room(static_cast<size_t>(o.accounts));
  std::vector<std::thread> candidates;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> arrival(0.1 * o.seconds, 0.7 * o.seconds);
  for (int i = 0; i < o.accounts; ++i) {
    double at = arrival(rng);
    candidates.emplace_back([&, i, at] {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
      room[static_cast<size_t>(i)] = Honest(base, i, end);
    });
  }
  for (auto& t : candidates) t.join();
  std::this_thread::sleep_until(end);
  stop = true;
  for (auto& t : guessers) t.join();
  Report(o, tally, room, Seconds(Clock::now() - start));
}

void Usage() {
  std::cout << "usage: exam_server_lockout [--server PATH] [--seconds S] [--accounts N]\n"
               "                           [--addresses N] [--threads-per-address N]\n"
               "                           [--kdf-iterations N] [--focus N]\n"
               "Defaults: 30 guessing addresses, 2 threads each, against 300 accounts for 120 s\n"
               "while the 300 candidates log in and hand in (PBKDF2 100000 iterations).\n"
               "--focus N: the guessers take only the first N accounts.\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--server")
      o.server = args.value();
    else if (a == "--seconds")
      o.seconds = std::stod(args.value());
    else if (a == "--accounts")
      o.accounts = std::max(1, std::stoi(args.value()));
    else if (a == "--addresses")
      o.addresses = std::max(1, std::min(200, std::stoi(args.value())));
    else if (a == "--threads-per-address")
      o.threadsPerAddress = std::max(1, std::stoi(args.value()));
    else if (a == "--kdf-iterations")
      o.kdfIterations = std::stoi(args.value());
    else if (a == "--focus")
      o.focus = std::max(0, std::stoi(args.value()));
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
    files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_ALL);
  Run(o);
  curl_global_cleanup();
  return 0;
}
