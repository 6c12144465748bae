// Load driver for exam-server: N candidates (default 300) each log in, fetch the paper and
// hand in 200 answers in batches of about 12960 bytes, as the client does; half of them post
// url-encoded forms (the hidden-view transport), half multipart with file parts. All start
// within one minute. Talks to servers it starts itself on 127.0.0.1: one or more front ends
// (--front-ends) on one storage (--storage sqlite, or postgresql on a PostgreSQL it starts in a
// temporary folder); candidate i goes to front end i mod N.
#include <curl/curl.h>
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
#include "pg_cluster.h"
#include "store.h"
#include "util/percent.h"

using exam::PercentEncode;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int candidates = 300;
  double spreadSeconds = 60;
  int answers = 200;
  size_t batchBytes = 12960;
  size_t answerBytes = 600;
  int kdfIterations = 100000;
  size_t attachmentBytes = 0;  // > 0: each multipart candidate's first answer is a file this big
  std::string attachment;
  std::string server = EXAM_SERVER_BIN;
  std::string storage = "sqlite";
  int frontEnds = 1;
};

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！

using exambench::Collect;

std::string Escape(const std::string& bytes) { return PercentEncode(bytes, "*-._"); }

struct Sample {
  char kind;  // 'l' login, 'p' paper, 'a' answers
  double seconds;
  bool ok;
};

struct Totals {
  std::mutex m;
  std::vector<Sample> samples;
  std::atomic<long> answersSent{0}, answersAccepted{0}, failures{0};
};

bool Perform(CURL* h, const std::string& url, std::string& body, long& status) {
  body.clear();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (curl_easy_perform(h) != CURLE_OK) return false;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return true;
}

// An answer of about n bytes of GBK text ("答案" and digits).
std::string AnswerText(int candidate, int question, size_t n) {
  std::string s =
      "\xB4\xF0\xB0\xB8" + std::to_string(candidate) + "-" + std::to_string(question) + ":";
  while (s.size() < n) s += "\xB4\xF0\xB0\xB8\xCE\xC4\xB1\xBE";  // 答案文本
  return s;
}

using Batch = std::vector<std::pair<int, std::string>>;  // question, answer

// A batch as the client's browser form sends it; true when it was accepted.
bool PostFormBatch(CURL* h, const std::string& base, const std::string& user, const std::string& pw,
                   const Batch& batch) {
  std::string form, body;
  long status = 0;
  for (auto& [n, a] : batch)
    form += "c1=" + user + "&c3=" + std::to_string(9000 + n) + "&c6=b1&c2=" + Escape(a) +
            "&next_record=true&";
  form += "database=bench&uid=" + user + "&runid=" + pw;
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  return Perform(h, base + "/cgi-bin/input?%B4%F0%BE%ED", body, status) &&
         body.find(kDone) != std::string::npos;
}

// A batch as the client's multipart post sends it, the account first and each answer a file.
bool PostMultipartBatch(CURL* h, const Options& o, const std::string& base, const std::string& user,
                        const std::string& pw, const Batch& batch) {
  std::string body;
  long status = 0;
  curl_mime* mime = curl_mime_init(h);
  auto text = [&](const std::string& name, const std::string& value) {
    curl_mimepart* p = curl_mime_addpart(mime);
    curl_mime_name(p, name.c_str());
    curl_mime_data(p, value.data(), value.size());
  };
  for (int i = 1; i <= 5; ++i) text("tmp" + std::to_string(i), std::string(237, '*'));
  text("tmp6", std::string(230, '.'));
  text("database", "bench");
  text("uid", user);
  text("runid", pw);
  text("submit", "submit");
  for (auto& [n, a] : batch) {
    text("c1", user);
    text("c3", std::to_string(9000 + n));
    text("c6", "b1");
    curl_mimepart* p = curl_mime_addpart(mime);
    curl_mime_name(p, "c2");
    const std::string& answer = n == 1 && !o.attachment.empty() ? o.attachment : a;
    curl_mime_data(p, answer.data(), answer.size());
    std::string fileName = "C:\\TEMP\\ANSWER" + std::to_string(n) + ".TXT";
    curl_mime_filename(p, fileName.c_str());
    curl_mime_type(p, "bin");
    text("next_record", "true");
  }
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
  bool accepted = Perform(h, base + "/cgi-bin/input?%B4%F0%BE%ED", body, status) &&
                  body.find(kDone) != std::string::npos;
  curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
  curl_mime_free(mime);
  return accepted;
}

void Candidate(const Options& o, int index, const std::string& base, Clock::time_point start,
               double offset, Totals& totals) {
  std::this_thread::sleep_until(
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset)));
  std::string user = "bench" + std::to_string(index), pw = "pw" + std::to_string(index * 7919);
  bool multipart = index % 2 == 1;
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  std::vector<Sample> mine;
  auto timed = [&](char kind, auto&& fn) {
    auto t0 = Clock::now();
    bool ok = fn();
    mine.push_back({kind, std::chrono::duration<double>(Clock::now() - t0).count(), ok});
    if (!ok) ++totals.failures;
    return ok;
  };
  std::string body;
  long status = 0;
  std::string login = "user=" + user + "&passwd=" + pw + "&database=bench";
  timed('l', [&] {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, login.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(login.size()));
    return Perform(h, base + "/cgi-bin/login?ZEPHRAN6.2", body, status) &&
           body.find("LOGIN SUCCESS") != std::string::npos;
  });
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  timed('p', [&] {
    return Perform(h, base + "/cgi-bin/loadhtml/bench/exampaper/" + user + "/" + pw + "/examid:b1",
                   body, status) &&
           status == 200 && body.size() >= 1000;
  });
  int q = 1;
  while (q <= o.answers) {
    Batch batch;
    size_t bytes = 0;
    while (q <= o.answers) {
      std::string a = AnswerText(index, q, o.answerBytes);
      batch.emplace_back(q, a);
      bytes += a.size() + 60;
      ++q;
      if (bytes + o.answerBytes + 60 > o.batchBytes) break;
    }
    totals.answersSent += static_cast<long>(batch.size());
    bool ok = timed('a', [&] {
      return multipart ? PostMultipartBatch(h, o, base, user, pw, batch)
                       : PostFormBatch(h, base, user, pw, batch);
    });
    if (ok) totals.answersAccepted += static_cast<long>(batch.size());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  std::lock_guard<std::mutex> lock(totals.m);
  totals.samples.insert(totals.samples.end(), mine.begin(), mine.end());
}

using exambench::Percentile;

void Usage() {
  std::cout << "usage: exam_server_load [--candidates N] [--spread SECONDS] [--answers N]\n"
               "                        [--answer-bytes N] [--kdf-iterations N] [--server PATH]\n"
               "                        [--attachment-bytes N] [--storage sqlite|postgresql]\n"
               "                        [--front-ends N]\n"
               "Defaults: 300 candidates starting within 60 s, 200 answers of 600 bytes each,\n"
               "batches of about 12960 bytes, PBKDF2 with 100000 iterations; with\n"
               "--attachment-bytes, the first answer of each multipart candidate is a file of N\n"
               "bytes. Prints request rates and latencies and each server's peak memory.\n";
}

// The options, or the exit status when there is nothing to run.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--candidates")
      o.candidates = std::stoi(args.value());
    else if (a == "--spread")
      o.spreadSeconds = std::stod(args.value());
    else if (a == "--answers")
      o.answers = std::stoi(args.value());
    else if (a == "--answer-bytes")
      o.answerBytes = std::stoul(args.value());
    else if (a == "--kdf-iterations")
      o.kdfIterations = std::stoi(args.value());
    else if (a == "--attachment-bytes")
      o.attachmentBytes = std::stoul(args.value());
    else if (a == "--server")
      o.server = args.value();
    else if (a == "--storage")
      o.storage = args.value();
    else if (a == "--front-ends")
      o.frontEnds = std::max(1, std::stoi(args.value()));
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  return std::nullopt;
}

void PrintFigures(const Options& o, const Totals& totals, double wall, double seedSeconds,
                  const std::vector<long>& peakKb, long stored) {
  std::vector<double> all, byKind[3];
  for (const Sample& s : totals.samples) {
    all.push_back(s.seconds);
    byKind[s.kind == 'l' ? 0 : s.kind == 'p' ? 1 : 2].push_back(s.seconds);
  }
  std::printf(
      "exam-server load: %d candidates starting within %.0f s, %d answers each, "
      "storage %s, %d front end(s)\n",
      o.candidates, o.spreadSeconds, o.answers, o.storage.c_str(), o.frontEnds);
  std::printf("seeding (PBKDF2 %d iterations): %.1f s\n", o.kdfIterations, seedSeconds);
  std::printf("requests: %zu in %.1f s = %.1f requests/s, failures: %ld\n", all.size(), wall,
              all.size() / wall, totals.failures.load());
  const char* names[] = {"login", "paper", "answers"};
  for (int k = 0; k < 3; ++k)
    std::printf(
        "  %-8s n=%-6zu p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", names[k], byKind[k].size(),
        Percentile(byKind[k], 0.5) * 1000, Percentile(byKind[k], 0.99) * 1000,
        byKind[k].empty() ? 0 : *std::max_element(byKind[k].begin(), byKind[k].end()) * 1000);
  std::printf("all requests: p50 %.1f ms, p99 %.1f ms\n", Percentile(all, 0.5) * 1000,
              Percentile(all, 0.99) * 1000);
  for (size_t f = 0; f < peakKb.size(); ++f)
    std::printf("front end %zu peak memory (VmHWM): %.1f MB\n", f + 1, peakKb[f] / 1024.0);
  std::printf("answers sent %ld, accepted %ld, stored %ld: %s\n", totals.answersSent.load(),
              totals.answersAccepted.load(), stored,
              stored == totals.answersSent.load() ? "stored = sent" : "MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto exit = ParseOptions(argc, argv, o)) return *exit;
  o.attachment.assign(o.attachmentBytes, 'F');
  curl_global_init(CURL_GLOBAL_ALL);
  char tmpl[] = "/tmp/exam-server-load-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  exambench::WriteSeed(dir, exambench::BenchCandidates("bench", o.candidates),
                       exambench::ChoicePaper(o.answers));
  std::string data;
  try {
    data = o.storage == "postgresql" ? examtest::PgCluster::get().createDatabase()
                                     : (dir / "exam.db").string();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  auto t0 = Clock::now();
  if (!exambench::ImportSeed(o.server, data, dir, "bench", "b1", o.kdfIterations)) {
    std::cerr << "seeding failed\n";
    return 1;
  }
  double seedSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

  std::vector<pid_t> pids;
  std::vector<std::string> bases;
  for (int f = 0; f < o.frontEnds; ++f) {
    exambench::ServeProcess serve = exambench::StartServe(o.server, data);
    if (serve.pid < 0) return 1;
    if (!serve.started()) {
      std::cerr << "server did not start: " << serve.line << "\n";
      return 1;
    }
    pids.push_back(serve.pid);
    bases.push_back("http://" + serve.address());
  }

  Totals totals;
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> spread(0, o.spreadSeconds);
  std::vector<std::thread> threads;
  auto start = Clock::now() + std::chrono::milliseconds(200);
  for (int i = 0; i < o.candidates; ++i)
    threads.emplace_back(Candidate, std::cref(o), i, bases[i % o.frontEnds], start, spread(rng),
                         std::ref(totals));
  for (auto& t : threads) t.join();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();

  // Each server's peak resident memory, before it ends.
  std::vector<long> peakKb;
  for (pid_t pid : pids) peakKb.push_back(exambench::PeakKb(pid));
  for (pid_t pid : pids) exambench::StopProcess(pid);
  long stored = 0;
  try {
    stored = examserver::Store(data).countAnswers();
  } catch (const std::exception& e) {
    std::cerr << "cannot count the stored answers: " << e.what() << "\n";
  }

  PrintFigures(o, totals, wall, seedSeconds, peakKb, stored);
  fs::remove_all(dir);
  if (o.storage == "postgresql") examtest::PgCluster::get().stop();
  curl_global_cleanup();
  return stored == totals.answersSent.load() && totals.failures == 0 ? 0 : 1;
}
