#pragma once
// Writes that arrive together share one transaction, and so one flush to the disk: the first
// writer to find none running leads, takes every write waiting, runs each in a savepoint of its
// own and commits them at once; the others wait for that commit. Writes that arrive while a
// commit is being flushed form the next group, whose first writer is handed the lead when the
// flush ends. A write that fails is rolled back to its savepoint and reports its own error; the
// others are kept. Each caller returns only when its write is on the disk (or has failed), as
// with a transaction of its own.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "store/sqlite_store.h"

namespace examserver {

class GroupCommit {
 public:
  // writeMutex: held while the shared transaction runs, as every writer of db holds it.
  GroupCommit(Db& db, std::mutex& writeMutex) : m_db(db), m_write(writeMutex) {}

  // Runs work inside the shared transaction; throws work's error, or the commit's.
  void run(const std::function<void()>& work);
  // Transactions committed so far (each holding one write or more).
  int64_t commits() const;
  // Writes answered by a commit so far, each kept or refused alone.
  int64_t writes() const;

 private:
  struct Item {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    bool done = false;
    bool leads = false;
    std::condition_variable wake;  // done, or handed the lead
  };
  void lead(std::unique_lock<std::mutex>& queue);
  std::exception_ptr commitGroup(const std::vector<Item*>& group);
  void runOne(Item& item);
  // The transaction's own statements, prepared once: every write of a group runs three.
  void step(std::unique_ptr<Stmt>& slot, const char* sql);

  Db& m_db;
  std::mutex& m_write;
  std::unique_ptr<Stmt> m_begin, m_savepoint, m_release, m_rollbackTo, m_commit;
  mutable std::mutex m_queueMutex;
  std::vector<Item*> m_queue;
  bool m_leading = false;
  int64_t m_commits = 0;
  int64_t m_writes = 0;
};

}  // namespace examserver
