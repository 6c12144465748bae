#include "transport/request_log.h"

#include <iostream>

#include "store/store.h"

namespace examserver {

void RequestLog::line(const std::string& text) {
  if (!m_enabled) return;
  // Names come from requests: a line break in one must not forge a log line.
  std::string clean = text;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  std::lock_guard<std::mutex> lock(m_mutex);
  std::ostream& out = m_stream ? *m_stream : std::cerr;
  out << LocalTimestamp() << " " << clean << std::endl;
}

}  // namespace examserver
