#pragma once
// One line per event on stderr (or a stream of the caller's), stamped with the local time.
#include <mutex>
#include <ostream>
#include <string>

namespace examserver {

class RequestLog {
 public:
  // enabled false: nothing is written; stream null: stderr.
  RequestLog(bool enabled, std::ostream* stream) : m_enabled(enabled), m_stream(stream) {}

  void line(const std::string& text);

 private:
  const bool m_enabled;
  std::ostream* const m_stream;
  std::mutex m_mutex;
};

}  // namespace examserver
