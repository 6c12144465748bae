// Writes that arrive together share one commit, and each keeps its own outcome: a write that
// fails is rolled back alone and reports its own error; the others are on the disk when their
// callers return.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "server_fixture.h"
#include "store/sqlite_group_commit.h"

using namespace examtest;

namespace {

int64_t Count(examserver::Db& db, const char* sql) {
  examserver::Stmt s(db.handle(), sql);
  s.step();
  return s.integer(0);
}

TEST(GroupCommit, WritesThatArriveTogetherShareACommitAndKeepTheirOwnOutcome) {
  auto dir = MakeTempDir();
  examserver::Db db((dir / "g.db").string());
  db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(writer INTEGER, n INTEGER)");
  std::mutex writeMutex;
  examserver::GroupCommit group(db, writeMutex);
  constexpr int kWriters = 24;
  std::vector<std::string> outcome(kWriters);
  std::atomic<bool> leaderInside{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // The first writer leads and dawdles inside its write, so that the others queue up.
      if (w != 0)
        while (!leaderInside.load()) std::this_thread::yield();
      try {
        group.run([&] {
          examserver::Stmt s(db.handle(), "INSERT INTO t VALUES(?, ?)");
          s.bind(1, int64_t{w}).bind(2, int64_t{1});
          s.run();
          if (w == 0) {
            leaderInside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
          if (w % 5 == 3) throw std::runtime_error("refused " + std::to_string(w));
        });
        outcome[w] = "kept";
      } catch (const std::exception& e) {
        outcome[w] = e.what();
      }
    });
  for (auto& t : writers) t.join();
  int64_t expectedRows = 0;
  for (int w = 0; w < kWriters; ++w) {
    bool refused = w % 5 == 3;
    EXPECT_EQ(outcome[w], refused ? "refused " + std::to_string(w) : "kept") << w;
    if (!refused) ++expectedRows;
    std::string sql = "SELECT COUNT(*) FROM t WHERE writer = " + std::to_string(w);
    EXPECT_EQ(Count(db, sql.c_str()), refused ? 0 : 1) << w;
  }
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), expectedRows);
  // The 23 that waited behind the first went in far fewer commits than one each.
  EXPECT_LE(group.commits(), 3);
  EXPECT_GE(group.commits(), 2);
  std::filesystem::remove_all(dir);
}

TEST(GroupCommit, ACommitThatFailsFailsEveryWriteOfItsGroup) {
  auto dir = MakeTempDir();
  examserver::Db db((dir / "g.db").string());
  db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(n INTEGER)");
  std::mutex writeMutex;
  examserver::GroupCommit group(db, writeMutex);
  // Another connection holds the write lock: the shared transaction cannot begin.
  examserver::Db other((dir / "g.db").string());
  sqlite3_busy_timeout(db.handle(), 50);
  other.exec("BEGIN IMMEDIATE");
  EXPECT_THROW(group.run([&] { db.exec("INSERT INTO t VALUES(1)"); }), examserver::StoreError);
  other.exec("ROLLBACK");
  group.run([&] { db.exec("INSERT INTO t VALUES(2)"); });
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(Count(db, "SELECT n FROM t"), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
