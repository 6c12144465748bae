#include "request/post_trace.h"

#include <cstdio>

namespace exam {

void PostTrace::start() {
  m_steps.clear();
  m_running = true;
  m_last = Clock::now();
}

void PostTrace::mark(const char* step) {
  if (!m_running) return;
  const Clock::time_point now = Clock::now();
  m_steps.emplace_back(step, now - m_last);
  m_last = now;
}

std::string PostTrace::finish() {
  std::string out;
  for (const auto& [step, took] : m_steps) {
    char figure[32];
    std::snprintf(figure, sizeof figure, " %.1f ms",
                  std::chrono::duration<double, std::milli>(took).count());
    if (!out.empty()) out += ", ";
    out += step;
    out += figure;
  }
  m_running = false;
  m_steps.clear();
  return out;
}

}  // namespace exam
