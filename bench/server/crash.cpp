// Two exam-server front ends on one storage (PostgreSQL by default) under a steady load of
// answer batches; one of them is killed with SIGKILL at random moments and started again.
// Afterwards every batch that was acknowledged must be stored whole, no batch may be stored in
// part, and the other front end must have answered every request sent to it.
#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pg_cluster.h"
#include "store/store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecords = 5;
const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！

using exambench::Collect;

struct FrontEnd {
  pid_t pid = -1;
  std::string base;
};

FrontEnd Start(const std::string& server, const std::string& data) {
  exambench::ServeProcess serve = exambench::StartServe(server, data);
  if (serve.pid < 0) throw std::runtime_error("pipe");
  if (!serve.started()) throw std::runtime_error("front end did not start: " + serve.line);
  return {serve.pid, "http://" + serve.address()};
}

void Usage() {
  std::cout << "usage: exam_server_crash [--kills N] [--writers N] [--storage postgresql|sqlite]\n"
               "                         [--server PATH]\n"
               "Defaults: 100 kills, 16 writers, PostgreSQL started in a temporary folder.\n"
               "Exits 1 when an acknowledged batch is missing or incomplete, a batch is stored\n"
               "in part, or the front end that was never killed failed a request.\n";
}

struct Options {
  int kills = 100, writers = 16;
  std::string storage = "postgresql", server = EXAM_SERVER_BIN;
};

// The options, or the exit status when there is nothing to run.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--kills")
      o.kills = std::stoi(args.value());
    else if (a == "--writers")
      o.writers = std::stoi(args.value());
    else if (a == "--storage")
      o.storage = args.value();
    else if (a == "--server")
      o.server = args.value();
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  return std::nullopt;
}

// The storage's --data value, seeded with the writers and a paper of kRecords questions;
// throws when it cannot be made.
std::string SeededStorage(const Options& o, const fs::path& dir) {
  std::string data = o.storage == "postgresql" ? examtest::PgCluster::get().createDatabase()
                                               : (dir / "exam.db").string();
  std::string csv, paper;
  for (int i = 0; i < o.writers; ++i)
    csv += "w" + std::to_string(i) + ",pw" + std::to_string(i) + ",W" + std::to_string(i) +
           ",k1,crash\n";
  for (int n = 1; n <= kRecords; ++n)
    paper += "<!--NewQuestion ID=" + std::to_string(n) + " doc_no=" + std::to_string(100 + n) +
             "-->\r\n<p>Q" + std::to_string(n) +
             "</p>\r\n\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\r\n\xA1\xF2"
             "A\r\n";
  paper += "<!-- " + std::string(1000, '-') + " -->\r\n";  // a paper, not an error page
  exambench::WriteSeed(dir, csv, paper);
  if (!exambench::ImportSeed(o.server, data, dir, "crash", "k1", 1000))
    throw std::runtime_error("seeding failed");
  return data;
}

// The batch b of writer w: kRecords answers, each naming its batch ("b7q3-xxx...").
std::string BatchForm(int w, int b) {
  std::string user = "w" + std::to_string(w), pw = "pw" + std::to_string(w);
  std::string form;
  for (int n = 1; n <= kRecords; ++n)
    form += "c1=" + user + "&c3=" + std::to_string(100 + n) + "&c6=k1&c2=b" + std::to_string(b) +
            "q" + std::to_string(n) + "-" + std::string(400, 'x') + "&next_record=true&";
  return form + "database=crash&uid=" + user + "&runid=" + pw;
}

// Writers sending batches to both front ends while one of them is killed and started again.
class CrashRun {
 public:
  CrashRun(const Options& o, std::string data) : m_o(o), m_data(std::move(data)) {}
  void start();
  int killAndRestart();  // the kills done
  void stopWriters();
  void stopFrontEnds();

  std::atomic<long> sent{0}, acknowledged{0}, survivorRequests{0}, survivorFailures{0};
  std::set<std::pair<int, int>> acked;  // (writer, batch)

 private:
  void write(int w);
  std::string victimBase();

  const Options& m_o;
  const std::string m_data;
  FrontEnd m_victim, m_survivor;
  std::mutex m_victimMutex, m_ackMutex;
  std::string m_victimBase;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void CrashRun::start() {
  m_victim = Start(m_o.server, m_data);
  m_survivor = Start(m_o.server, m_data);
  m_victimBase = m_victim.base;
  for (int w = 0; w < m_o.writers; ++w) m_threads.emplace_back([this, w] { write(w); });
}

std::string CrashRun::victimBase() {
  std::lock_guard<std::mutex> lock(m_victimMutex);
  return m_victimBase;
}

void CrashRun::write(int w) {
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (int b = 0; !m_stop; ++b) {
    bool toSurvivor = (b + w) % 2 == 0;
    std::string base = toSurvivor ? m_survivor.base : victimBase();
    std::string form = BatchForm(w, b);
    std::string body;
    std::string url = base + "/cgi-bin/input?%B4%F0%BE%ED";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    ++sent;
    bool ok = curl_easy_perform(h) == CURLE_OK && body.find(kDone) != std::string::npos;
    if (toSurvivor) {
      ++survivorRequests;
      if (!ok) {
        ++survivorFailures;
        std::cerr << "front end that was never killed failed a batch: " << body.substr(0, 200)
                  << "\n";
      }
    }
    if (ok) {
      ++acknowledged;
      std::lock_guard<std::mutex> lock(m_ackMutex);
      acked.insert({w, b});
    } else if (!toSurvivor) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // being restarted
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
}

int CrashRun::killAndRestart() {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pause(50, 400);
  int done = 0;
  for (; done < m_o.kills; ++done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    kill(m_victim.pid, SIGKILL);
    int st = 0;
    waitpid(m_victim.pid, &st, 0);
    try {
      m_victim = Start(m_o.server, m_data);
    } catch (const std::exception& e) {
      std::cerr << "exam_server_crash: " << e.what() << "\n";
      break;
    }
    std::lock_guard<std::mutex> lock(m_victimMutex);
    m_victimBase = m_victim.base;
  }
  return done;
}

void CrashRun::stopWriters() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_stop = true;
  for (auto& t : m_threads) t.join();
}

void CrashRun::stopFrontEnds() {
  for (pid_t pid : {m_victim.pid, m_survivor.pid}) exambench::StopProcess(pid);
}

// What the storage holds: the batches stored whole, and the submissions stored in part.
struct Stored {
  std::set<std::pair<int, int>> whole;  // (writer, batch)
  long partial = 0;
};

Stored ReadStorage(const std::string& data) {
  // Every submission whole; every acknowledged batch among them.
  std::map<int64_t, std::vector<examserver::StoredAnswer>> bySubmission;
  Stored out;
  auto store = examserver::OpenStore(data);
  store->forEachAnswer(true, "", [&](const examserver::StoredAnswer& a) {
    bySubmission[a.submissionId].push_back(a);
  });
  if (store->countSubmissions() != static_cast<int64_t>(bySubmission.size())) ++out.partial;
  for (const auto& [id, answers] : bySubmission) {
    std::set<std::string> batches;
    for (const auto& a : answers) batches.insert(a.answer.substr(0, a.answer.find('q')));
    if (answers.size() != kRecords || batches.size() != 1) {
      ++out.partial;
      continue;
    }
    int w = std::stoi(answers[0].user.substr(1));
    int b = std::stoi(answers[0].answer.substr(1));
    out.whole.insert({w, b});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto exit = ParseOptions(argc, argv, o)) return *exit;
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_ALL);
  char tmpl[] = "/tmp/exam-server-crash-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  std::string data;
  try {
    data = SeededStorage(o, dir);
  } catch (const std::exception& e) {
    std::cerr << "exam_server_crash: " << e.what() << "\n";
    return 1;
  }

  CrashRun run(o, data);
  run.start();
  auto t0 = Clock::now();
  int done = run.killAndRestart();
  run.stopWriters();
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  run.stopFrontEnds();

  Stored stored;
  try {
    stored = ReadStorage(data);
  } catch (const std::exception& e) {
    std::cerr << "exam_server_crash: cannot read the storage: " << e.what() << "\n";
    return 1;
  }
  long missing = 0;
  for (const auto& k : run.acked)
    if (!stored.whole.count(k)) ++missing;
  std::printf("exam_server_crash: storage %s, %d kills of one of two front ends in %.1f s\n",
              o.storage.c_str(), done, wall);
  std::printf(
      "batches sent %ld, acknowledged %ld, stored %zu (whole); acknowledged but missing "
      "%ld; stored in part %ld\n",
      run.sent.load(), run.acknowledged.load(), stored.whole.size(), missing, stored.partial);
  std::printf("front end never killed: %ld batches, %ld failed\n", run.survivorRequests.load(),
              run.survivorFailures.load());
  fs::remove_all(dir);
  if (o.storage == "postgresql") examtest::PgCluster::get().stop();
  curl_global_cleanup();
  bool good = done == o.kills && missing == 0 && stored.partial == 0 && run.survivorFailures == 0 &&
              run.survivorRequests > 0 && run.acknowledged > 0;
  std::printf("%s\n", good ? "ok" : "FAILED");
  return good ? 0 : 1;
}
