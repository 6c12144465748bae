#pragma once
// The examination server: its routes (login, candidate page, paper, answer input, the
// invigilator's pages and the static pictures the papers reference) on the HTTP transport.
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "routes/exam_routes.h"
#include "routes/login_throttle.h"
#include "routes/static_files.h"
#include "store/store.h"
#include "transport/disk_watch.h"
#include "transport/http_transport.h"
#include "transport/request_log.h"

namespace examserver {

struct ServerOptions : HttpOptions {
  std::filesystem::path staticDir;  // empty: no static files
  ThrottleOptions throttle;
  // Free space kept on the upload folder's and the data file's disks: below it new attachments
  // are refused (small posts and logins go on).
  uint64_t diskReserve = 256ull * 1024 * 1024;
  bool log = true;                    // one line per request on stderr, never a password
  std::ostream* logStream = nullptr;  // instead of stderr
};

class Server {
 public:
  Server(Store& store, const ServerOptions& options);
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void start() { m_transport.start(); }  // throws std::runtime_error when it cannot listen
  void stop() { m_transport.stop(); }
  // The requests under way (a batch coming in) are finished first, for up to grace.
  void stopWhenDone(std::chrono::milliseconds grace) { m_transport.stopWhenDone(grace); }
  uint16_t port() const { return m_transport.port(); }

  uint64_t bodyMemoryPeak() const { return m_transport.bodyMemoryPeak(); }
  uint64_t bodyMemoryHeld() const { return m_transport.bodyMemoryHeld(); }
  uint64_t deadlineShutdowns() const { return m_transport.deadlineShutdowns(); }

 private:
  RequestLog m_log;
  DiskWatch m_disk;
  ExamRoutes m_routes;
  HttpTransport m_transport;
};

}  // namespace examserver
