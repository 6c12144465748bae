// Load generator for exam-server: N candidates (default 300) each log in, fetch the paper and
// hand in 200 answers in batches of about 12960 bytes, as the client does; half of them post
// url-encoded forms (the hidden-view transport), half multipart with file parts. Candidates
// start evenly at random within the spread (default 60 s). Event-driven: a few threads, each
// with a libcurl multi handle driving its share of the candidates, one connection each, so
// that 20,000 candidates cost connections, not threads; the generator measures its own lag
// (how late a request was handed to libcurl, and how late its reply was read) so that its
// figures can be trusted. Talks to servers it starts itself on 127.0.0.1: one or more front
// ends (--front-ends) on one storage (--storage sqlite, or postgresql on a PostgreSQL it starts
// in a temporary folder); each front end gets both kinds of candidates.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "load_candidate.h"
#include "pg_cluster.h"
#include "physical_limit.h"
#include "store/store.h"

namespace fs = std::filesystem;
using exambench::Clock;
using exambench::LoadCandidate;
using exambench::LoadSample;

namespace {

struct Options {
  int candidates = 300;
  double spreadSeconds = 60;
  int kdfIterations = 100000;
  size_t attachmentBytes = 0;
  std::string server = EXAM_SERVER_BIN;
  std::string storage = "sqlite";
  int frontEnds = 1;
  int threads = 4;
  int seedJobs = 8;
  bool physical = false;
  exambench::LoadOptions load;
};

// What one thread of the generator ran: its candidates' samples and its loop's own delays.
struct ThreadResult {
  std::vector<LoadSample> samples;
  std::vector<double> readLag;  // reply complete (libcurl's clock) to read by the loop
  long sent = 0, accepted = 0, reconnects = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Start {
  Clock::time_point at;
  int index;
};

// Hands each request to the multi handle when it is due and the next one of its candidate as
// soon as the reply is read, until every candidate of this thread is through.
void RunThread(const Options& o, const std::vector<std::string>& bases, std::vector<Start> starts,
               ThreadResult& out) {
  std::sort(starts.begin(), starts.end(),
            [](const Start& a, const Start& b) { return a.at < b.at; });
  CURLM* multi = curl_multi_init();
  std::vector<std::unique_ptr<LoadCandidate>> live;
  size_t nextStart = 0;
  int running = 0, inFlight = 0;
  auto hand = [&](LoadCandidate& c, Clock::time_point due) {
    if (!c.next(due)) return false;
    c.handedOver(Clock::now());
    curl_multi_add_handle(multi, c.handle());
    ++inFlight;
    return true;
  };
  while (nextStart < starts.size() || inFlight > 0) {
    auto now = Clock::now();
    for (; nextStart < starts.size() && starts[nextStart].at <= now; ++nextStart) {
      int i = starts[nextStart].index;
      // Pairs of candidates per front end: both kinds reach every front end.
      auto c = std::make_unique<LoadCandidate>(o.load, i, bases[(i / 2) % bases.size()], i % 2);
      hand(*c, starts[nextStart].at);
      live.push_back(std::move(c));
    }
    curl_multi_perform(multi, &running);
    while (CURLMsg* m = curl_multi_info_read(multi, &running)) {
      if (m->msg != CURLMSG_DONE) continue;
      auto read = Clock::now();
      LoadCandidate* c = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &c);
      CURLcode result = m->data.result;
      curl_multi_remove_handle(multi, m->easy_handle);
      --inFlight;
      double curlSeconds = 0;
      curl_easy_getinfo(c->handle(), CURLINFO_TOTAL_TIME, &curlSeconds);
      c->done(result, read);
      const LoadSample& s = c->samples().back();
      out.readLag.push_back(std::max(0.0, s.seconds - s.startLag - curlSeconds));
      hand(*c, read);
    }
    int waitMs = 10;
    if (nextStart < starts.size())
      waitMs = static_cast<int>(std::clamp<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(starts[nextStart].at - Clock::now())
              .count(),
          0, 10));
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
  for (auto& c : live) {
    out.samples.insert(out.samples.end(), c->samples().begin(), c->samples().end());
    out.sent += c->answersSent();
    out.accepted += c->answersAccepted();
    out.reconnects += c->reconnects();
  }
  live.clear();
  curl_multi_cleanup(multi);
}

void Usage() {
  std::cout
      << "usage: exam_server_load [--candidates N] [--spread SECONDS] [--answers N]\n"
         "                        [--answer-bytes N] [--kdf-iterations N] [--server PATH]\n"
         "                        [--attachment-bytes N] [--storage sqlite|postgresql]\n"
         "                        [--front-ends N] [--threads N] [--seed-jobs N] [--physical]\n"
         "                        [--per-address N]\n"
         "Defaults: 300 candidates starting within 60 s, 200 answers of 600 bytes each,\n"
         "batches of about 12960 bytes, PBKDF2 with 100000 iterations, 4 generator threads,\n"
         "8 import processes for the seeding, 40 candidates per source address (a room\n"
         "behind one address; 0: all from 127.0.0.1); with --attachment-bytes, the first answer "
         "of\n"
         "each multipart candidate is a file of N bytes. Prints latencies per kind, the\n"
         "generator's own lag, batches committed per second and each server's peak memory;\n"
         "--physical adds the disk's flushes per second and a plain SQLite writer's commits\n"
         "per second of the same rows. Exits 1 when an answer was not stored.\n";
}

std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  exambench::CommandLine args(argc, argv, &Usage);
  while (args.next()) {
    const std::string& a = args.option();
    if (a == "--candidates")
      o.candidates = std::stoi(args.value());
    else if (a == "--spread")
      o.spreadSeconds = std::stod(args.value());
    else if (a == "--answers")
      o.load.answers = std::stoi(args.value());
    else if (a == "--answer-bytes")
      o.load.answerBytes = std::stoul(args.value());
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
    else if (a == "--threads")
      o.threads = std::max(1, std::stoi(args.value()));
    else if (a == "--seed-jobs")
      o.seedJobs = std::max(1, std::stoi(args.value()));
    else if (a == "--physical")
      o.physical = true;
    else if (a == "--per-address")
      o.load.perAddress = std::max(0, std::stoi(args.value()));
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  return std::nullopt;
}

// The candidates in seedJobs files, imported by as many processes at once (the hashing is the
// slow part), then the paper.
bool Seed(const Options& o, const fs::path& dir, const std::string& data) {
  std::string all = exambench::BenchCandidates("bench", o.candidates);
  exambench::WriteSeed(dir, "", exambench::ChoicePaper(o.load.answers));
  std::vector<std::string> parts(static_cast<size_t>(o.seedJobs));
  size_t line = 0;
  for (size_t at = 0; at < all.size(); ++line) {
    size_t end = all.find('\n', at) + 1;
    parts[line % parts.size()] += all.substr(at, end - at);
    at = end;
  }
  std::vector<std::thread> jobs;
  std::vector<int> status(parts.size(), 0);
  for (size_t j = 0; j < parts.size(); ++j) {
    if (parts[j].empty()) continue;
    fs::path file = dir / ("candidates-" + std::to_string(j) + ".csv");
    std::ofstream(file) << parts[j];
    jobs.emplace_back([&, j, file] {
      status[j] =
          std::system((o.server + " import-candidates --data '" + data + "' --kdf-iterations " +
                       std::to_string(o.kdfIterations) + " '" + file.string() + "' >/dev/null")
                          .c_str());
    });
  }
  for (auto& t : jobs) t.join();
  for (int s : status)
    if (s != 0) return false;
  return std::system((o.server + " import-paper --data '" + data +
                      "' --database bench --exam b1 '" + (dir / "paper.htm").string() +
                      "' >/dev/null")
                         .c_str()) == 0;
}

void PrintLatencies(const std::vector<LoadSample>& samples, double wall) {
  using exambench::Percentile;
  std::vector<double> byKind[3], all, startLag;
  long failures = 0;
  for (const LoadSample& s : samples) {
    byKind[s.kind == 'l' ? 0 : s.kind == 'p' ? 1 : 2].push_back(s.seconds);
    all.push_back(s.seconds);
    startLag.push_back(s.startLag);
    failures += s.ok ? 0 : 1;
  }
  std::printf("requests: %zu in %.1f s = %.1f requests/s, failures: %ld\n", all.size(), wall,
              all.size() / wall, failures);
  const char* names[] = {"login", "paper", "answers"};
  for (int k = 0; k < 3; ++k)
    std::printf(
        "  %-8s n=%-7zu p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", names[k], byKind[k].size(),
        Percentile(byKind[k], 0.5) * 1000, Percentile(byKind[k], 0.99) * 1000,
        byKind[k].empty() ? 0 : *std::max_element(byKind[k].begin(), byKind[k].end()) * 1000);
  std::printf("all requests: p50 %.1f ms, p99 %.1f ms (from when each was due)\n",
              Percentile(all, 0.5) * 1000, Percentile(all, 0.99) * 1000);
  std::printf("generator lag, handing over: p50 %.2f ms, p99 %.2f ms, max %.1f ms\n",
              Percentile(startLag, 0.5) * 1000, Percentile(startLag, 0.99) * 1000,
              startLag.empty() ? 0 : *std::max_element(startLag.begin(), startLag.end()) * 1000);
}

// Batches committed per second while the answers came in: from the first batch due to the last
// one answered. Returns the mean records of a batch.
double PrintCommits(const std::vector<LoadSample>& samples) {
  long batches = 0, records = 0;
  std::optional<Clock::time_point> first, last;
  for (const LoadSample& s : samples) {
    if (s.kind != 'a' || !s.ok) continue;
    ++batches;
    records += s.records;
    if (!first || s.due < *first) first = s.due;
    if (!last || s.end > *last) last = s.end;
  }
  double span = first ? Seconds(*last - *first) : 0;
  std::printf("batches committed: %ld, %.0f per second over the %.1f s the answers came in\n",
              batches, span > 0 ? batches / span : 0, span);
  return batches ? static_cast<double>(records) / batches : 0;
}

// The front ends on data, each as a process of its own; their addresses (empty: one failed).
std::vector<std::string> StartFrontEnds(const Options& o, const std::string& data,
                                        std::vector<pid_t>& pids) {
  std::vector<std::string> bases;
  for (int f = 0; f < o.frontEnds; ++f) {
    // One address stands for the whole city here: no limit per address.
    exambench::ServeProcess serve =
        exambench::StartServe(o.server, data, {"--connections-per-address", "0"});
    if (serve.pid < 0 || !serve.started()) {
      std::cerr << "server did not start: " << serve.line << "\n";
      return {};
    }
    pids.push_back(serve.pid);
    bases.push_back("http://" + serve.address());
  }
  return bases;
}

// Every candidate's start at random within the spread, shared out to the threads, run; the
// threads' results merged. wall: seconds from the first start to the last reply.
ThreadResult Drive(const Options& o, const std::vector<std::string>& bases, double& wall) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> spread(0, o.spreadSeconds);
  auto start = Clock::now() + std::chrono::milliseconds(200);
  std::vector<std::vector<Start>> shares(static_cast<size_t>(o.threads));
  for (int i = 0; i < o.candidates; ++i)
    shares[static_cast<size_t>(i % o.threads)].push_back(
        {start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(spread(rng))),
         i});
  std::vector<ThreadResult> results(shares.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < shares.size(); ++t)
    threads.emplace_back(RunThread, std::cref(o), std::cref(bases), shares[t],
                         std::ref(results[t]));
  for (auto& t : threads) t.join();
  wall = Seconds(Clock::now() - start);
  ThreadResult all;
  for (ThreadResult& r : results) {
    all.samples.insert(all.samples.end(), r.samples.begin(), r.samples.end());
    all.readLag.insert(all.readLag.end(), r.readLag.begin(), r.readLag.end());
    all.sent += r.sent;
    all.accepted += r.accepted;
    all.reconnects += r.reconnects;
  }
  return all;
}

void PrintReport(const Options& o, const ThreadResult& r, double wall, double seedSeconds,
                 const std::vector<long>& peakKb, long stored, const fs::path& dir) {
  std::printf(
      "exam-server load: %d candidates starting within %.0f s (%.0f per minute), %d answers "
      "each, storage %s, %d front end(s), %d generator threads\n",
      o.candidates, o.spreadSeconds, o.candidates * 60 / o.spreadSeconds, o.load.answers,
      o.storage.c_str(), o.frontEnds, o.threads);
  std::printf("seeding (PBKDF2 %d iterations, %d jobs): %.1f s\n", o.kdfIterations, o.seedJobs,
              seedSeconds);
  PrintLatencies(r.samples, wall);
  std::printf("generator lag, reading replies: p50 %.2f ms, p99 %.2f ms\n",
              exambench::Percentile(r.readLag, 0.5) * 1000,
              exambench::Percentile(r.readLag, 0.99) * 1000);
  double perBatch = PrintCommits(r.samples);
  for (size_t f = 0; f < peakKb.size(); ++f)
    std::printf("front end %zu peak memory (VmHWM): %.1f MB\n", f + 1, peakKb[f] / 1024.0);
  std::printf("requests that found their connection closed and connected again: %ld\n",
              r.reconnects);
  std::printf("answers sent %ld, accepted %ld, stored %ld: %s\n", r.sent, r.accepted, stored,
              stored == r.sent                          ? "stored = sent"
              : stored > r.sent && r.accepted == r.sent ? "MORE STORED (a batch sent twice)"
                                                        : "MISMATCH");
  if (!o.physical) return;
  std::printf("disk: %.0f fdatasync per second (4 KiB writes, %s)\n",
              exambench::FsyncsPerSecond(dir, 3), dir.c_str());
  int records = std::max(1, static_cast<int>(perBatch + 0.5));
  std::printf(
      "plain SQLite writer (WAL, synchronous=FULL, 1 thread): %.0f commits per second "
      "of one batch's rows (%d answers of %zu bytes)\n",
      exambench::PlainSqliteCommitsPerSecond(dir, records, o.load.answerBytes, 3), records,
      o.load.answerBytes);
  std::printf(
      "exam-server's SQLite storage without HTTP (32 writers at once): %.0f batches per second "
      "of the same rows\n",
      exambench::StoreBatchesPerSecond(dir, 32, records, o.load.answerBytes, 3));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto exit = ParseOptions(argc, argv, o)) return *exit;
  o.load.attachment.assign(o.attachmentBytes, 'F');
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  curl_global_init(CURL_GLOBAL_ALL);
  char tmpl[] = "/tmp/exam-server-load-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  std::string data;
  try {
    data = o.storage == "postgresql" ? examtest::PgCluster::get().createDatabase()
                                     : (dir / "exam.db").string();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  auto t0 = Clock::now();
  if (!Seed(o, dir, data)) {
    std::cerr << "seeding failed\n";
    return 1;
  }
  double seedSeconds = Seconds(Clock::now() - t0);
  std::vector<pid_t> pids;
  std::vector<std::string> bases = StartFrontEnds(o, data, pids);
  if (bases.empty()) return 1;
  double wall = 0;
  ThreadResult r = Drive(o, bases, wall);
  std::vector<long> peakKb;
  for (pid_t pid : pids) peakKb.push_back(exambench::PeakKb(pid));
  for (pid_t pid : pids) exambench::StopProcess(pid);
  long stored = 0;
  try {
    stored = examserver::OpenStore(data)->countAnswers();
  } catch (const std::exception& e) {
    std::cerr << "cannot count the stored answers: " << e.what() << "\n";
  }
  PrintReport(o, r, wall, seedSeconds, peakKb, stored, dir);
  fs::remove_all(dir);
  if (o.storage == "postgresql") examtest::PgCluster::get().stop();
  curl_global_cleanup();
  return stored == r.sent && r.accepted == r.sent ? 0 : 1;
}
