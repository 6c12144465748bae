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
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pg_cluster.h"
#include "store.h"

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

}  // namespace

int main(int argc, char** argv) {
  int kills = 100, writers = 16;
  std::string storage = "postgresql", server = EXAM_SERVER_BIN;
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--kills")
      kills = std::stoi(args.value());
    else if (a == "--writers")
      writers = std::stoi(args.value());
    else if (a == "--storage")
      storage = args.value();
    else if (a == "--server")
      server = args.value();
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_ALL);
  char tmpl[] = "/tmp/exam-server-crash-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  std::string data;
  try {
    data = storage == "postgresql" ? examtest::PgCluster::get().createDatabase()
                                   : (dir / "exam.db").string();
  } catch (const std::exception& e) {
    std::cerr << "exam_server_crash: " << e.what() << "\n";
    return 1;
  }
  {
    std::ofstream csv(dir / "candidates.csv");
    for (int i = 0; i < writers; ++i) csv << "w" << i << ",pw" << i << ",W" << i << ",k1,crash\n";
    std::ofstream paper(dir / "paper.htm", std::ios::binary);
    for (int n = 1; n <= kRecords; ++n)
      paper << "<!--NewQuestion ID=" << n << " doc_no=" << 100 + n << "-->\r\n<p>Q" << n
            << "</p>\r\n\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\r\n\xA1\xF2"
               "A\r\n";
    paper << "<!-- " << std::string(1000, '-') << " -->\r\n";  // a paper, not an error page
  }
  if (!exambench::ImportSeed(server, data, dir, "crash", "k1", 1000)) {
    std::cerr << "exam_server_crash: seeding failed\n";
    return 1;
  }

  FrontEnd victim = Start(server, data), survivor = Start(server, data);
  std::mutex victimMutex;
  std::string victimBase = victim.base;
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0}, acknowledged{0}, survivorRequests{0}, survivorFailures{0};
  std::mutex ackMutex;
  std::set<std::pair<int, int>> acked;  // (writer, batch)

  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      CURL* h = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "Expect:");
      std::string user = "w" + std::to_string(w), pw = "pw" + std::to_string(w);
      for (int b = 0; !stop; ++b) {
        bool toSurvivor = (b + w) % 2 == 0;
        std::string base;
        if (toSurvivor) {
          base = survivor.base;
        } else {
          std::lock_guard<std::mutex> lock(victimMutex);
          base = victimBase;
        }
        std::string form;
        for (int n = 1; n <= kRecords; ++n)
          form += "c1=" + user + "&c3=" + std::to_string(100 + n) + "&c6=k1&c2=b" +
                  std::to_string(b) + "q" + std::to_string(n) + "-" + std::string(400, 'x') +
                  "&next_record=true&";
        form += "database=crash&uid=" + user + "&runid=" + pw;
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
          std::lock_guard<std::mutex> lock(ackMutex);
          acked.insert({w, b});
        } else if (!toSurvivor) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // being restarted
        }
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(h);
    });
  }

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pause(50, 400);
  auto t0 = Clock::now();
  int done = 0;
  for (; done < kills; ++done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    kill(victim.pid, SIGKILL);
    int st = 0;
    waitpid(victim.pid, &st, 0);
    try {
      victim = Start(server, data);
    } catch (const std::exception& e) {
      std::cerr << "exam_server_crash: " << e.what() << "\n";
      break;
    }
    std::lock_guard<std::mutex> lock(victimMutex);
    victimBase = victim.base;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& t : threads) t.join();
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  for (pid_t pid : {victim.pid, survivor.pid}) {
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
  }

  // Every submission whole; every acknowledged batch among them.
  std::map<int64_t, std::vector<examserver::StoredAnswer>> bySubmission;
  long partial = 0, missing = 0;
  try {
    examserver::Store store(data);
    store.forEachAnswer(true, "", [&](const examserver::StoredAnswer& a) {
      bySubmission[a.submissionId].push_back(a);
    });
    if (store.countSubmissions() != static_cast<int64_t>(bySubmission.size())) ++partial;
  } catch (const std::exception& e) {
    std::cerr << "exam_server_crash: cannot read the storage: " << e.what() << "\n";
    return 1;
  }
  std::set<std::pair<int, int>> stored;
  for (const auto& [id, answers] : bySubmission) {
    std::set<std::string> batches;
    for (const auto& a : answers) batches.insert(a.answer.substr(0, a.answer.find('q')));
    if (answers.size() != kRecords || batches.size() != 1) {
      ++partial;
      continue;
    }
    int w = std::stoi(answers[0].user.substr(1));
    int b = std::stoi(answers[0].answer.substr(1));
    stored.insert({w, b});
  }
  for (const auto& k : acked)
    if (!stored.count(k)) ++missing;
  std::printf("exam_server_crash: storage %s, %d kills of one of two front ends in %.1f s\n",
              storage.c_str(), done, wall);
  std::printf(
      "batches sent %ld, acknowledged %ld, stored %zu (whole); acknowledged but missing "
      "%ld; stored in part %ld\n",
      sent.load(), acknowledged.load(), stored.size(), missing, partial);
  std::printf("front end never killed: %ld batches, %ld failed\n", survivorRequests.load(),
              survivorFailures.load());
  fs::remove_all(dir);
  if (storage == "postgresql") examtest::PgCluster::get().stop();
  curl_global_cleanup();
  bool good = done == kills && missing == 0 && partial == 0 && survivorFailures == 0 &&
              survivorRequests > 0 && acknowledged > 0;
  std::printf("%s\n", good ? "ok" : "FAILED");
  return good ? 0 : 1;
}
