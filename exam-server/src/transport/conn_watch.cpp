#include "transport/conn_watch.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace examserver {

enum class Phase { Headers, Body, Working };

struct ConnectionWatch::Entry {
  int fd = -1;
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  Phase phase = Phase::Headers;
  Clock::time_point since;
  uint64_t bytes = 0;
  bool shut = false;  // shut down past its deadline
};

namespace {

// Bytes the client sent that the daemon has not read yet.
bool UnreadBytes(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;
}

}  // namespace

void ConnectionWatch::start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { run(); });
}

void ConnectionWatch::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

ConnectionWatch::Entry* ConnectionWatch::opened(int fd) {
  auto* e = new Entry;
  e->fd = fd;
  e->peerLength = sizeof e->peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&e->peer), &e->peerLength) != 0)
    e->peerLength = 0;
  e->since = Clock::now();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.insert(e);
  return e;
}

void ConnectionWatch::closed(Entry* e) {
  if (!e) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(e);
  }
  delete e;
}

void ConnectionWatch::headersDone(Entry* e, bool hasBody) {
  if (!e) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  e->phase = hasBody ? Phase::Body : Phase::Working;
  e->since = Clock::now();
  e->bytes = 0;
}

bool ConnectionWatch::bodyBytes(Entry* e, uint64_t n) {
  if (!e) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  e->bytes += n;
  return !e->shut;
}

bool ConnectionWatch::working(Entry* e) {
  if (!e) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Under the lock: once this says yes, the watcher leaves the connection alone until the
  // reply is out.
  if (e->shut) return false;
  e->phase = Phase::Working;
  return true;
}

void ConnectionWatch::requestDone(Entry* e) {
  if (!e) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  e->phase = Phase::Headers;
  e->since = Clock::now();
}

uint64_t ConnectionWatch::shutdowns() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shutdowns;
}

void ConnectionWatch::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    m_wake.wait_for(lock, std::chrono::milliseconds(200));
    if (m_stop) break;
    auto now = Clock::now();
    for (Entry* e : m_entries) {
      bool late = false;
      if (e->phase == Phase::Headers) {
        late = now - e->since > m_options.headers;
      } else if (e->phase == Phase::Body) {
        auto elapsed = now - e->since;
        if (elapsed > m_options.bodyGrace) {
          double seconds = std::chrono::duration<double>(elapsed - m_options.bodyGrace).count();
          late =
              static_cast<double>(e->bytes) < seconds * static_cast<double>(m_options.bodyMinRate);
        }
      }
      if (!late || UnreadBytes(e->fd)) continue;
      // The entry is removed (under this lock) before the daemon closes the descriptor, so the
      // descriptor is still this connection's; the peer check guards against any doubt.
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      if (e->peerLength == 0 ||
          getpeername(e->fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
          length != e->peerLength || std::memcmp(&peer, &e->peer, length) != 0)
        continue;
      ::shutdown(e->fd, SHUT_RDWR);
      e->phase = Phase::Working;  // once
      e->shut = true;
      ++m_shutdowns;
    }
  }
}

}  // namespace examserver
