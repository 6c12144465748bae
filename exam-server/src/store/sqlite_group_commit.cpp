#include "store/sqlite_group_commit.h"

namespace examserver {

void GroupCommit::run(const std::function<void()>& work) {
  Item me{&work, nullptr, false};
  std::unique_lock<std::mutex> queue(m_queueMutex);
  m_queue.push_back(&me);
  while (!me.done) {
    if (!m_leading)
      lead(queue);
    else
      m_done.wait(queue);
  }
  if (me.error) std::rethrow_exception(me.error);
}

int64_t GroupCommit::commits() const {
  std::lock_guard<std::mutex> queue(m_queueMutex);
  return m_commits;
}

void GroupCommit::lead(std::unique_lock<std::mutex>& queue) {
  m_leading = true;
  std::vector<Item*> group;
  group.swap(m_queue);
  queue.unlock();
  std::exception_ptr failed = commitGroup(group);
  queue.lock();
  for (Item* i : group) {
    if (failed) i->error = failed;  // nothing of the group was kept
    i->done = true;
  }
  if (!failed) ++m_commits;
  m_leading = false;
  m_done.notify_all();
}

std::exception_ptr GroupCommit::commitGroup(const std::vector<Item*>& group) {
  std::lock_guard<std::mutex> write(m_write);
  sqlite3* h = m_db.handle();
  try {
    m_db.exec("BEGIN IMMEDIATE");
    for (Item* i : group) {
      m_db.exec("SAVEPOINT write_one");
      try {
        (*i->work)();
        m_db.exec("RELEASE write_one");
      } catch (...) {
        i->error = std::current_exception();
        // An error that ended the whole transaction (a full disk, a broken file) ends the group.
        if (sqlite3_get_autocommit(h)) throw;
        m_db.exec("ROLLBACK TO write_one");
        m_db.exec("RELEASE write_one");
      }
    }
    m_db.exec("COMMIT");
    return nullptr;
  } catch (...) {
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::current_exception();
  }
}

}  // namespace examserver
