#pragma once
// Deadlines for slow clients: a request's headers must arrive within a time limit (counted from
// the connection's start, or from the end of its previous request), and a body must keep up a
// least rate. A connection past its deadline is shut down from a watcher thread; the daemon
// then closes it as if the client had gone. Bytes that wait unread in the socket are the
// server's delay, not the client's: such a connection is spared while they wait. A request that
// the daemon still reads from a connection once it was shut down (what the client had sent
// before) is not handled: its reply could not be sent, and the client, seeing the connection
// closed without a reply, sends it again.
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace examserver {

struct DeadlineOptions {
  std::chrono::milliseconds headers{10000};
  // A body must have brought bodyMinRate bytes per second on average once bodyGrace is over.
  uint64_t bodyMinRate = 16 * 1024;
  std::chrono::milliseconds bodyGrace{10000};
};

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry;

  explicit ConnectionWatch(DeadlineOptions options) : m_options(options) {}
  ~ConnectionWatch() { stop(); }

  void start();
  void stop();

  Entry* opened(int fd);
  void closed(Entry* e);
  // The phases of a request on the connection.
  void headersDone(Entry* e, bool hasBody);
  // False, from here on, once the connection was shut down: nothing of it is to be handled.
  bool bodyBytes(Entry* e, uint64_t n);
  bool working(Entry* e);      // the request is being handled or answered: no deadline
  void requestDone(Entry* e);  // waiting for the next request's headers
  uint64_t shutdowns() const;

 private:
  void run();
  DeadlineOptions m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
  std::unordered_set<Entry*> m_entries;
  uint64_t m_shutdowns = 0;
};

}  // namespace examserver
