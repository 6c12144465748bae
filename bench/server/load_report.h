#pragma once
// The figures the load generator prints: latencies per kind of request, its own lag, batches
// committed per second, and the CPU each party used while the candidates ran.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "load_drive.h"

namespace exambench {

// CPU seconds used so far by the generator, the servers it started and the whole machine.
struct CpuMark {
  Clock::time_point at;
  double generator = 0;
  std::vector<double> servers;
  double postgres = 0;
  double machine = 0;
};
// postgres: the postmaster's pid (its backends counted with it), -1 for none.
CpuMark MarkCpu(const std::vector<pid_t>& servers, pid_t postgres);

// Latencies per kind with their failures, the generator's lag in its three measures.
void PrintLatencies(const ShareResult& r, double wall);
// The share of the cores each party used between the two marks; serverName: "front end", ...
void PrintCpu(const CpuMark& before, const CpuMark& after, const std::vector<double>& threadCpu,
              const std::string& serverName, bool postgres);
// Batches committed per second while the answers came in: from the first batch due to the last
// one answered. Returns the mean records of a batch.
double PrintCommits(const std::vector<LoadSample>& samples);

}  // namespace exambench
