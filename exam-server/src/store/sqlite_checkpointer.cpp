#include "store/sqlite_checkpointer.h"

#include <system_error>

namespace examserver {

namespace {

// Log pages left after a pass beside the writes that are worth a pass with the writes held:
// a few milliseconds' worth, so that the log can start afresh.
constexpr int kTail = 500;
// A log this many times the length that starts it afresh is copied with the writes held
// whatever is left: writes faster than the copying must not grow it without end.
constexpr int kMostTimesRestart = 8;

}  // namespace

WalCheckpointer::WalCheckpointer(const std::string& path, sqlite3* writer, std::mutex& writeMutex,
                                 int pages, int restartAt)
    : m_path(path), m_writer(writer), m_write(writeMutex), m_pages(pages), m_restartAt(restartAt) {
  std::lock_guard<std::mutex> write(m_write);
  // Takes the place of the writer's own checkpoints (one hook per connection).
  sqlite3_wal_hook(m_writer, &WalCheckpointer::OnCommit, this);
}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard<std::mutex> write(m_write);
    sqlite3_wal_hook(m_writer, nullptr, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

int64_t WalCheckpointer::checkpoints() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_checkpoints;
}

// After each commit of the writer, with its write mutex held: no more than a signal. The thread
// starts with the first checkpoint due, so that a command that writes little (an export, a
// list) runs no more threads than before.
int WalCheckpointer::OnCommit(void* self, sqlite3* db, const char*, int pages) {
  auto* me = static_cast<WalCheckpointer*>(self);
  if (pages < me->m_pages) return SQLITE_OK;
  {
    std::lock_guard<std::mutex> lock(me->m_mutex);
    // A log shorter than what was copied has started afresh.
    const int copied = me->m_copied <= pages ? me->m_copied : 0;
    if (me->m_due || pages - copied < me->m_pages) return SQLITE_OK;
    if (!me->m_thread.joinable()) {
      try {
        me->m_thread = std::thread([me] { me->loop(); });
      } catch (const std::system_error&) {
        // No thread to be had: the writer copies the log itself, as SQLite does by default.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
      }
    }
    me->m_due = true;
  }
  me->m_wake.notify_one();
  return SQLITE_OK;
}

void WalCheckpointer::loop() {
  try {
    m_db = std::make_unique<Db>(m_path);
    // A connection finds the log only once it has read the file.
    m_db->exec("PRAGMA journal_mode=WAL");
  } catch (const StoreError&) {
    m_db.reset();
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_due || m_stop; });
    if (m_stop) return;
    lock.unlock();
    const int copied = checkpoint();
    lock.lock();
    m_copied = copied;
    m_due = false;
    ++m_checkpoints;
  }
}

// The log's pages copied when the pass ends.
int WalCheckpointer::checkpoint() {
  // Passive: never waits for a writer or a reader, copies what no reader still needs. A failure
  // (the disk full, say) is left for the next one: the log keeps every commit meanwhile.
  int log = 0, copied = 0;
  if (!m_db) {
    // No connection of its own (the file could not be opened twice): the writer's, held.
    std::lock_guard<std::mutex> write(m_write);
    sqlite3_wal_checkpoint_v2(m_writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    return copied;
  }
  sqlite3_wal_checkpoint_v2(m_db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
  if (log < m_restartAt) return copied;
  if (log - copied > kTail && log < kMostTimesRestart * m_restartAt) return copied;
  // The pass copied the log as it was when the pass began; what the writes added meanwhile is
  // copied now, with the writes held, so that the next commit starts the log from its beginning.
  std::lock_guard<std::mutex> write(m_write);
  sqlite3_wal_checkpoint_v2(m_db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
  return copied;
}

}  // namespace examserver
