#pragma once
// Writes that arrive together share one transaction, and so one flush to the disk: the first
// writer to find none running leads, takes every write waiting, runs each in a savepoint of its
// own and commits them at once; the others wait for that commit. A write that fails is rolled
// back to its savepoint and reports its own error; the others are kept. Each caller returns
// only when its write is on the disk (or has failed), as with a transaction of its own.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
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

 private:
  struct Item {
    const std::function<void()>* work;
    std::exception_ptr error;
    bool done = false;
  };
  void lead(std::unique_lock<std::mutex>& queue);
  std::exception_ptr commitGroup(const std::vector<Item*>& group);

  Db& m_db;
  std::mutex& m_write;
  mutable std::mutex m_queueMutex;
  std::condition_variable m_done;
  std::vector<Item*> m_queue;
  bool m_leading = false;
  int64_t m_commits = 0;
};

}  // namespace examserver
