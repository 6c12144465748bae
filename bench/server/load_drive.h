#pragma once
// One thread of the load generator: its share of the candidates on one libcurl multi handle
// driven through libcurl's socket interface over epoll, so that a turn of the loop costs what
// happened on the sockets, not the number of connections open. It measures its own delays:
// how late each request was handed to libcurl, how late each reply was read, and how long the
// loop was busy between two waits (a reply that came in meanwhile waited that long).
#include <string>
#include <vector>

#include "load_candidate.h"

namespace exambench {

struct Start {
  Clock::time_point at;
  int index;
};

// The loop's longest turn (from a wake-up to the next wait) and what it did: a turn far longer
// on the wall than on the CPU waited for a core, not for work.
struct SlowestTurn {
  double wall = 0, cpu = 0;
  int events = 0, timers = 0, replies = 0, starts = 0;
};

struct ShareResult {
  std::vector<LoadSample> samples;
  // Reply complete (libcurl's clock) to read by the loop, for requests on the connection
  // they started on.
  std::vector<double> readLag;
  std::vector<float> busy;  // seconds from each wake-up with work to the next wait
  SlowestTurn slowest;
  long sent = 0, accepted = 0, reconnects = 0;
  double cpuSeconds = 0;     // the thread's own user + system time
  bool niceRefused = false;  // the thread could not take LoadOptions::nice
};

// Runs the candidates of `starts` (each due at its time) to their end. Candidate i talks to
// bases[(i / 2) % bases.size()], multipart when i is odd: both kinds reach every front end.
void DriveShare(const LoadOptions& o, const std::vector<std::string>& bases,
                std::vector<Start> starts, ShareResult& out);

}  // namespace exambench
