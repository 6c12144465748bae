#include "transport/disk_watch.h"

#include <sys/statvfs.h>

namespace examserver {

namespace {

std::string Mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

void DiskWatch::watch(const std::string& what, const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_places.push_back({what, dir});
  m_read = {};
}

void DiskWatch::refresh() {
  auto now = std::chrono::steady_clock::now();
  if (now - m_read < std::chrono::milliseconds(500)) return;
  m_read = now;
  bool low = false;
  std::string report;
  for (Place& p : m_places) {
    struct statvfs s {};
    p.free = ::statvfs(p.dir.c_str(), &s) == 0 ? uint64_t{s.f_bavail} * s.f_frsize : UINT64_MAX;
    if (p.free < m_reserve) {
      low = true;
      report += " " + p.what + " " + p.dir.string() + " has " + Mib(p.free) + " free;";
    }
  }
  if (low && !m_low)
    m_log.line("disk space low:" + report + " below the reserve of " + Mib(m_reserve) +
               ", new attachments are refused until space is freed");
  if (!low && m_low) m_log.line("disk space above the reserve again; attachments are taken");
  m_low = low;
}

bool DiskWatch::roomFor(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  refresh();
  for (const Place& p : m_places)
    if (p.free != UINT64_MAX && (p.free < m_reserve || p.free - m_reserve < n)) return false;
  return true;
}

bool DiskWatch::low() {
  std::lock_guard<std::mutex> lock(m_mutex);
  refresh();
  return m_low;
}

std::vector<DiskWatch::Place> DiskWatch::places() {
  std::lock_guard<std::mutex> lock(m_mutex);
  refresh();
  return m_places;
}

}  // namespace examserver
