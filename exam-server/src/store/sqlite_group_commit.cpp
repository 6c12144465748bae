#include "store/sqlite_group_commit.h"

namespace examserver {

void GroupCommit::run(const std::function<void()>& work) {
  Item me;
  me.work = &work;
  std::unique_lock<std::mutex> queue(m_queueMutex);
  m_queue.push_back(&me);
  if (!m_leading) {
    m_leading = true;
    me.leads = true;
  }
  me.wake.wait(queue, [&] { return me.done || me.leads; });
  if (!me.done) lead(queue);
  if (me.error) std::rethrow_exception(me.error);
}

int64_t GroupCommit::commits() const {
  std::lock_guard<std::mutex> queue(m_queueMutex);
  return m_commits;
}

int64_t GroupCommit::writes() const {
  std::lock_guard<std::mutex> queue(m_queueMutex);
  return m_writes;
}

// Called with the queue locked by the writer that leads; returns with it locked, every write
// of the group answered and the lead handed to the first writer of the next group, if any.
void GroupCommit::lead(std::unique_lock<std::mutex>& queue) {
  std::vector<Item*> group;
  group.swap(m_queue);
  queue.unlock();
  std::exception_ptr failed = commitGroup(group);
  queue.lock();
  for (Item* i : group) {
    if (failed) i->error = failed;  // nothing of the group was kept
    i->done = true;
    // Under the queue's lock: once it is released, a writer that was told may be gone.
    i->wake.notify_one();
  }
  if (!failed) {
    ++m_commits;
    m_writes += static_cast<int64_t>(group.size());
  }
  if (m_queue.empty()) {
    m_leading = false;
  } else {
    m_queue.front()->leads = true;
    m_queue.front()->wake.notify_one();
  }
}

void GroupCommit::step(std::unique_ptr<Stmt>& slot, const char* sql) {
  if (!slot) slot = std::make_unique<Stmt>(m_db.handle(), sql);
  slot->reset();
  slot->run();
  slot->reset();
}

void GroupCommit::runOne(Item& item) {
  step(m_savepoint, "SAVEPOINT write_one");
  try {
    (*item.work)();
    step(m_release, "RELEASE write_one");
  } catch (...) {
    item.error = std::current_exception();
    // An error that ended the whole transaction (a full disk, a broken file) ends the group.
    if (sqlite3_get_autocommit(m_db.handle())) throw;
    step(m_rollbackTo, "ROLLBACK TO write_one");
    step(m_release, "RELEASE write_one");
  }
}

std::exception_ptr GroupCommit::commitGroup(const std::vector<Item*>& group) {
  std::lock_guard<std::mutex> write(m_write);
  sqlite3* h = m_db.handle();
  try {
    step(m_begin, "BEGIN IMMEDIATE");
    for (Item* i : group) runOne(*i);
    step(m_commit, "COMMIT");
    return nullptr;
  } catch (...) {
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::current_exception();
  }
}

}  // namespace examserver
