#include "load_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "bench_support.h"

namespace exambench {
namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void PrintLag(const char* what, const std::vector<double>& v) {
  std::printf("generator lag, %s: p50 %.2f ms, p99 %.2f ms, max %.1f ms\n", what,
              Percentile(v, 0.5) * 1000, Percentile(v, 0.99) * 1000, Max(v) * 1000);
}

double ProcessCpu() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

}  // namespace

CpuMark MarkCpu(const std::vector<pid_t>& servers, pid_t postgres) {
  CpuMark m;
  m.at = Clock::now();
  m.generator = ProcessCpu();
  for (pid_t pid : servers) m.servers.push_back(CpuSeconds(pid));
  if (postgres > 0) m.postgres = CpuSeconds(postgres, true);
  m.machine = MachineBusySeconds();
  return m;
}

void PrintLatencies(const ShareResult& r, double wall) {
  std::vector<double> byKind[3], all, startLag;
  long failures = 0, failed[3] = {0, 0, 0};
  for (const LoadSample& s : r.samples) {
    int k = s.kind == 'l' ? 0 : s.kind == 'p' ? 1 : 2;
    byKind[k].push_back(s.seconds);
    all.push_back(s.seconds);
    startLag.push_back(s.startLag);
    failures += s.ok ? 0 : 1;
    failed[k] += s.ok ? 0 : 1;
  }
  std::printf("requests: %zu in %.1f s = %.1f requests/s, failures: %ld\n", all.size(), wall,
              all.size() / wall, failures);
  const char* names[] = {"login", "paper", "answers"};
  for (int k = 0; k < 3; ++k)
    std::printf("  %-8s n=%-7zu p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  failed %ld\n", names[k],
                byKind[k].size(), Percentile(byKind[k], 0.5) * 1000,
                Percentile(byKind[k], 0.99) * 1000, Max(byKind[k]) * 1000, failed[k]);
  std::printf("all requests: p50 %.1f ms, p99 %.1f ms (from when each was due)\n",
              Percentile(all, 0.5) * 1000, Percentile(all, 0.99) * 1000);
  PrintLag("handing over", startLag);
  PrintLag("reading replies", r.readLag);
  std::vector<double> busy(r.busy.begin(), r.busy.end());
  PrintLag("loop busy between waits", busy);
  const SlowestTurn& t = r.slowest;
  std::printf(
      "  its longest turn: %.1f ms on the wall, %.1f ms on the CPU (%d socket events, "
      "%d timers, %d replies read, %d candidates started)\n",
      t.wall * 1000, t.cpu * 1000, t.events, t.timers, t.replies, t.starts);
}

void PrintCpu(const CpuMark& before, const CpuMark& after, const std::vector<double>& threadCpu,
              const std::string& serverName, bool postgres) {
  double wall = Seconds(after.at - before.at);
  if (wall <= 0) return;
  std::printf("CPU over the %.1f s of the run, in cores (1.00 = one core all the time):\n", wall);
  std::printf("  generator %.2f (threads:", (after.generator - before.generator) / wall);
  for (double t : threadCpu) std::printf(" %.2f", t / wall);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("), peak memory %.0f MB\n", static_cast<double>(self.ru_maxrss) / 1024);
  double servers = 0;
  std::printf("  %s(s)", serverName.c_str());
  for (size_t i = 0; i < after.servers.size() && i < before.servers.size(); ++i) {
    double used = (after.servers[i] - before.servers[i]) / wall;
    servers += used;
    std::printf(" %.2f", used);
  }
  std::printf(" = %.2f\n", servers);
  if (postgres) std::printf("  PostgreSQL %.2f\n", (after.postgres - before.postgres) / wall);
  std::printf("  the whole machine %.2f busy of %u cores (other work on it included)\n",
              (after.machine - before.machine) / wall, std::thread::hardware_concurrency());
}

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

}  // namespace exambench
