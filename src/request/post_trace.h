#pragma once
// Where the time of one post through the hidden view goes, step by step: the hand-in's log
// line carries it, and the hand-in bench prints it.
#include <chrono>
#include <string>
#include <vector>

namespace exam {

class PostTrace {
 public:
  // Starts a new trace; marks made before the next start belong to it.
  void start();
  // Notes that step has just ended (nothing when no trace runs).
  void mark(const char* step);
  // Ends the trace: "step 1.2 ms, step 0.4 ms, ..." (each step's own time).
  std::string finish();
  bool running() const { return m_running; }

 private:
  using Clock = std::chrono::steady_clock;
  bool m_running = false;
  Clock::time_point m_last;
  std::vector<std::pair<const char*, Clock::duration>> m_steps;  // step, the time it took
};

}  // namespace exam
