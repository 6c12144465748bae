#pragma once
// Copies the write-ahead log back into the data file on a thread and a connection of its own,
// so that no commit waits for it (by default SQLite does it inside the commit that crosses the
// threshold, and the writes queued behind that commit wait as well). The copying runs beside
// the writes. Starting the log afresh needs it copied to its end with no write coming in
// between, so once it has grown long its last few pages are copied with the writes held, and
// the next commit starts it from its beginning instead of growing it for as long as writes keep
// coming. The thread starts when the first checkpoint is due.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/sqlite_store.h"

namespace examserver {

class WalCheckpointer {
 public:
  // writer: the connection whose commits fill the log (its own checkpoints end); writeMutex:
  // held by every writer of it. pages: the pages not yet copied that start a checkpoint;
  // restartAt: the log's length from which it is started afresh.
  WalCheckpointer(const std::string& path, sqlite3* writer, std::mutex& writeMutex,
                  int pages = 1000, int restartAt = 8000);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints run so far, and the log's pages after the last one left to copy.
  int64_t checkpoints() const;

 private:
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
  void loop();
  int checkpoint();

  const std::string m_path;
  std::unique_ptr<Db> m_db;  // the thread's own, opened by it
  sqlite3* m_writer;
  std::mutex& m_write;
  const int m_pages;
  const int m_restartAt;
  int m_copied = 0;  // the log's pages copied by the last pass (under m_mutex)
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_due = false;
  bool m_stop = false;
  int64_t m_checkpoints = 0;
  std::thread m_thread;
};

}  // namespace examserver
