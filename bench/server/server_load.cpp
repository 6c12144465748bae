// Load generator for exam-server: N candidates (default 300) each log in, fetch the paper and
// hand in 200 answers in batches of about 12960 bytes, as the client does; half of them post
// url-encoded forms (the hidden-view transport), half multipart with file parts. Candidates
// start evenly at random within the spread (default 60 s). Event-driven: a few threads, each
// driving its share of the candidates through libcurl's socket interface over epoll, one
// connection each, so that 20,000 candidates cost connections, not threads; the generator
// measures its own lag (how late a request was handed to libcurl, how late its reply was read,
// how long its loop was busy) and the CPU every party used, so that its figures can be trusted.
// Talks to servers it starts itself on 127.0.0.1: one or more front ends (--front-ends) on one
// storage (--storage sqlite, or postgresql on a PostgreSQL it starts in a temporary folder),
// or responders that cost nothing (--responder); each front end gets both kinds of candidates.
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
#include "load_drive.h"
#include "load_report.h"
#include "pg_cluster.h"
#include "pg_statements.h"
#include "physical_limit.h"
#include "store/store.h"

namespace fs = std::filesystem;
using exambench::Clock;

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
  int pgStatements = 0;  // with PostgreSQL: list this many statements by their time
  // A responder that costs nothing in place of each front end: the generator's own ceiling.
  bool responder = false;
  int responderThreads = 1;
  int responderDelayMs = 0;
  std::string responderBin = EXAM_RESPONDER_BIN;
  exambench::LoadOptions load;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Usage() {
  std::cout
      << "usage: exam_server_load [--candidates N] [--spread SECONDS] [--answers N]\n"
         "                        [--answer-bytes N] [--kdf-iterations N] [--server PATH]\n"
         "                        [--attachment-bytes N] [--storage sqlite|postgresql]\n"
         "                        [--front-ends N] [--threads N] [--multis N] [--nice N]\n"
         "                        [--seed-jobs N] [--physical] [--per-address N]\n"
         "                        [--responder] [--responder-delay MS] [--responder-threads N]\n"
         "                        [--pg-statements N]\n"
         "Defaults: 300 candidates starting within 60 s, 200 answers of 600 bytes each,\n"
         "batches of about 12960 bytes, PBKDF2 with 100000 iterations, 4 generator threads\n"
         "with 64 libcurl multi handles each, at nice -10 (as root; the servers keep the\n"
         "default), 8 import processes for the seeding, 40 candidates per source address (a\n"
         "room behind one address; 0: all from 127.0.0.1); with --attachment-bytes, the first\n"
         "answer of each multipart candidate is a file of N bytes.\n"
         "--responder puts exam_server_responder (answers at once, checks and stores nothing)\n"
         "in place of each front end: the generator's own ceiling; --responder-delay holds\n"
         "each reply MS milliseconds, so that thousands of requests are in flight.\n"
         "Prints latencies and failures per kind, the generator's own lag (how late each\n"
         "request was handed to libcurl, how late each reply was read, how long its loop was\n"
         "busy between two waits), the CPU the generator, the front ends, PostgreSQL and the\n"
         "whole machine used, batches committed per second and each server's peak memory;\n"
         "--physical adds the disk's flushes per second and a plain SQLite writer's commits\n"
         "per second of the same rows; --pg-statements lists PostgreSQL's N statements that\n"
         "took the most time (pg_stat_statements, counted from the end of the seeding).\n"
         "Exits 1 when an answer was not stored; with\n"
         "--responder also when a request failed or an answer was not sent.\n"
         "20,000 candidates a minute, the generator alone, then on four PostgreSQL front ends\n"
         "with cheap hashing:\n"
         "  exam_server_load --responder --candidates 20000 --spread 60 --responder-delay 3000\n"
         "  exam_server_load --storage postgresql --front-ends 4 --kdf-iterations 1000 \\\n"
         "                   --candidates 20000 --spread 60\n";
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
    else if (a == "--pg-statements")
      o.pgStatements = std::max(0, std::stoi(args.value()));
    else if (a == "--nice")
      o.load.nice = std::stoi(args.value());
    else if (a == "--multis")
      o.load.multis = std::max(1, std::stoi(args.value()));
    else if (a == "--responder")
      o.responder = true;
    else if (a == "--responder-delay")
      o.responderDelayMs = std::max(0, std::stoi(args.value()));
    else if (a == "--responder-threads")
      o.responderThreads = std::max(1, std::stoi(args.value()));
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

// The front ends on data, each as a process of its own (or, with --responder, a responder in
// its place); their addresses (empty: one failed).
std::vector<std::string> StartFrontEnds(const Options& o, const std::string& data,
                                        std::vector<pid_t>& pids) {
  std::vector<std::string> bases;
  for (int f = 0; f < o.frontEnds; ++f) {
    // One address stands for the whole city here: no limit per address.
    exambench::ServeProcess serve =
        o.responder
            ? exambench::StartListening(
                  {o.responderBin, "--threads", std::to_string(o.responderThreads), "--questions",
                   std::to_string(o.load.answers), "--delay", std::to_string(o.responderDelayMs)})
            : exambench::StartServe(o.server, data, {"--connections-per-address", "0"});
    if (serve.pid > 0) pids.push_back(serve.pid);
    if (serve.pid < 0 || !serve.started()) {
      std::cerr << "server did not start: " << serve.line << "\n";
      return {};
    }
    bases.push_back("http://" + serve.address());
  }
  return bases;
}

// What a responder answered, from its GET /counts; ok false when it did not say.
struct Responded {
  bool ok = false;
  long logins = 0, papers = 0, form = 0, multipart = 0, records = 0;
};

Responded AskResponder(const std::string& base) {
  std::string body;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, (base + "/counts").c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &exambench::Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  Responded r;
  r.ok = rc == CURLE_OK &&
         std::sscanf(body.c_str(), "logins %ld papers %ld form %ld multipart %ld records %ld",
                     &r.logins, &r.papers, &r.form, &r.multipart, &r.records) == 5;
  return r;
}

// Every candidate's start at random within the spread, shared out to the threads, run; the
// threads' results merged (threadCpu: each thread's CPU seconds). wall: seconds from the first
// start to the last reply.
exambench::ShareResult Drive(const Options& o, const std::vector<std::string>& bases, double& wall,
                             std::vector<double>& threadCpu) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> spread(0, o.spreadSeconds);
  auto start = Clock::now() + std::chrono::milliseconds(200);
  std::vector<std::vector<exambench::Start>> shares(static_cast<size_t>(o.threads));
  for (int i = 0; i < o.candidates; ++i)
    shares[static_cast<size_t>(i % o.threads)].push_back(
        {start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(spread(rng))),
         i});
  std::vector<exambench::ShareResult> results(shares.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < shares.size(); ++t)
    threads.emplace_back(&exambench::DriveShare, std::cref(o.load), std::cref(bases),
                         std::move(shares[t]), std::ref(results[t]));
  for (auto& t : threads) t.join();
  wall = Seconds(Clock::now() - start);
  exambench::ShareResult all;
  for (exambench::ShareResult& r : results) {
    all.samples.insert(all.samples.end(), r.samples.begin(), r.samples.end());
    all.readLag.insert(all.readLag.end(), r.readLag.begin(), r.readLag.end());
    all.busy.insert(all.busy.end(), r.busy.begin(), r.busy.end());
    if (r.slowest.wall > all.slowest.wall) all.slowest = r.slowest;
    all.sent += r.sent;
    all.accepted += r.accepted;
    all.reconnects += r.reconnects;
    threadCpu.push_back(r.cpuSeconds);
    all.niceRefused = all.niceRefused || r.niceRefused;
  }
  return all;
}

// What one run measured, beside the samples.
struct Run {
  double wall = 0, seedSeconds = 0;
  std::vector<double> threadCpu;
  exambench::CpuMark before, after;
  std::vector<long> peakKb;
  long stored = 0;
  std::vector<Responded> responded;  // with --responder, each one's counts
};

void PrintReport(const Options& o, const exambench::ShareResult& r, const Run& run,
                 const fs::path& dir) {
  std::printf(
      "exam-server load: %d candidates starting within %.0f s (%.0f per minute), %d answers "
      "each, %s, %d %s(s), %d generator threads\n",
      o.candidates, o.spreadSeconds, o.candidates * 60 / o.spreadSeconds, o.load.answers,
      o.responder ? "no storage" : ("storage " + o.storage).c_str(), o.frontEnds,
      o.responder ? "responder" : "front end", o.threads);
  if (!o.responder)
    std::printf("seeding (PBKDF2 %d iterations, %d jobs): %.1f s\n", o.kdfIterations, o.seedJobs,
                run.seedSeconds);
  if (r.niceRefused)
    std::printf("generator threads: nice %d refused (not root?), they ran at the default\n",
                o.load.nice);
  else
    std::printf("generator threads at nice %d, the servers at the default\n", o.load.nice);
  exambench::PrintLatencies(r, run.wall);
  exambench::PrintCpu(run.before, run.after, run.threadCpu, o.responder ? "responder" : "front end",
                      !o.responder && o.storage == "postgresql");
  double perBatch = exambench::PrintCommits(r.samples);
  for (size_t f = 0; f < run.peakKb.size(); ++f)
    std::printf("%s %zu peak memory (VmHWM): %.1f MB\n", o.responder ? "responder" : "front end",
                f + 1, run.peakKb[f] / 1024.0);
  for (size_t f = 0; f < run.responded.size(); ++f)
    std::printf(
        "responder %zu answered: %ld logins, %ld papers, %ld form and %ld multipart "
        "batches\n",
        f + 1, run.responded[f].logins, run.responded[f].papers, run.responded[f].form,
        run.responded[f].multipart);
  std::printf("requests that found their connection closed and connected again: %ld\n",
              r.reconnects);
  std::printf("answers sent %ld, accepted %ld, %s %ld: %s\n", r.sent, r.accepted,
              o.responder ? "acknowledged by the responders" : "stored", run.stored,
              run.stored == r.sent                          ? "stored = sent"
              : run.stored > r.sent && r.accepted == r.sent ? "MORE STORED (a batch sent twice)"
                                                            : "MISMATCH");
  if (!o.physical || o.responder) return;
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

// The storage's address, seeded; empty when it could not be made.
std::string MakeStorage(const Options& o, const fs::path& dir, Run& run) {
  std::string data;
  try {
    data = o.storage == "postgresql" ? examtest::PgCluster::get().createDatabase()
                                     : (dir / "exam.db").string();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return {};
  }
  auto t0 = Clock::now();
  if (!Seed(o, dir, data)) {
    std::cerr << "seeding failed\n";
    return {};
  }
  run.seedSeconds = Seconds(Clock::now() - t0);
  if (o.pgStatements > 0 && o.storage == "postgresql" && !exambench::PgStatementsReset(data))
    return {};
  return data;
}

long CountStored(const std::string& data) {
  try {
    return examserver::OpenStore(data)->countAnswers();
  } catch (const std::exception& e) {
    std::cerr << "cannot count the stored answers: " << e.what() << "\n";
    return 0;
  }
}

pid_t PostmasterPid(const Options& o) {
  if (o.responder || o.storage != "postgresql") return -1;
  std::ifstream in(examtest::PgCluster::get().dir() + "/data/postmaster.pid");
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// The run's verdict: every answer acknowledged was stored; against responders, which refuse
// nothing, also every request answered, every planned answer sent, and both kinds of
// candidates at every responder (when there are two for each).
bool Passed(const Options& o, const exambench::ShareResult& r, const Run& run) {
  bool ok = run.stored == r.sent && r.accepted == r.sent;
  if (!o.responder) return ok;
  for (const exambench::LoadSample& s : r.samples) ok = ok && s.ok;
  for (const Responded& each : run.responded)
    ok = ok && each.ok && (o.candidates < 2 * o.frontEnds || (each.form > 0 && each.multipart > 0));
  return ok && r.sent == static_cast<long>(o.candidates) * o.load.answers;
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
  Run run;
  const bool statements = o.pgStatements > 0 && !o.responder && o.storage == "postgresql";
  if (statements) examtest::PgCluster::addServerSettings(exambench::PgStatementsSettings());
  std::string data = o.responder ? std::string() : MakeStorage(o, dir, run);
  std::vector<pid_t> pids;
  std::vector<std::string> bases;
  if (o.responder || !data.empty()) bases = StartFrontEnds(o, data, pids);
  if (bases.empty()) {
    for (pid_t pid : pids) exambench::StopProcess(pid);
    fs::remove_all(dir);
    return 1;
  }
  pid_t postmaster = PostmasterPid(o);
  run.before = exambench::MarkCpu(pids, postmaster);
  exambench::ShareResult r = Drive(o, bases, run.wall, run.threadCpu);
  run.after = exambench::MarkCpu(pids, postmaster);
  for (pid_t pid : pids) run.peakKb.push_back(exambench::PeakKb(pid));
  if (o.responder) {
    for (const std::string& base : bases) run.responded.push_back(AskResponder(base));
    for (const Responded& each : run.responded) run.stored += each.ok ? each.records : 0;
  }
  for (pid_t pid : pids) exambench::StopProcess(pid);
  if (!o.responder) run.stored = CountStored(data);
  PrintReport(o, r, run, dir);
  if (statements) exambench::PgStatementsPrint(data, o.pgStatements);
  fs::remove_all(dir);
  if (!o.responder && o.storage == "postgresql") examtest::PgCluster::get().stop();
  curl_global_cleanup();
  return Passed(o, r, run) ? 0 : 1;
}
