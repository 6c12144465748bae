#pragma once
// The free space of the disks the server writes to (the upload folder, the data file's
// folder), looked at no more than twice a second. Below the reserve, new attachments are
// refused, so that what is left goes to the data file and to the small posts and logins.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "transport/request_log.h"

namespace examserver {

class DiskWatch {
 public:
  struct Place {
    std::string what;  // "upload folder", "data file"
    std::filesystem::path dir;
    uint64_t free = UINT64_MAX;  // bytes; UINT64_MAX when it cannot be read
  };
  DiskWatch(uint64_t reserve, RequestLog& log) : m_reserve(reserve), m_log(log) {}
  void watch(const std::string& what, const std::filesystem::path& dir);

  // Whether n more bytes leave the reserve free on every disk watched.
  bool roomFor(uint64_t n);
  // Whether some disk is below the reserve now.
  bool low();
  std::vector<Place> places();
  uint64_t reserve() const { return m_reserve; }

 private:
  void refresh();  // with m_mutex held

  const uint64_t m_reserve;
  RequestLog& m_log;
  std::mutex m_mutex;
  std::vector<Place> m_places;
  std::chrono::steady_clock::time_point m_read{};
  bool m_low = false;
};

}  // namespace examserver
