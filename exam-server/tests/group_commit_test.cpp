// Writes that arrive together share one commit, and each keeps its own outcome: a write that
// fails is rolled back alone and reports its own error; the others are on the disk when their
// callers return.
#include <atomic>
#include <chrono>
#include <map>
#include <random>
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

// A write that fails after changing many pages the others of its group change too (one table,
// one index, rows interleaved): undoing it must restore those pages as the earlier writes left
// them, and keep what the later ones wrote.
TEST(GroupCommit, AWriteThatFailsAfterChangingPagesItSharesIsUndoneAloneInItsGroup) {
  auto dir = MakeTempDir();
  examserver::Db db((dir / "g.db").string());
  db.exec(
      "PRAGMA journal_mode=WAL; PRAGMA temp_store=MEMORY; "
      "CREATE TABLE t(writer INTEGER, n INTEGER, body TEXT); CREATE INDEX t_by ON t(body, n)");
  std::mutex writeMutex;
  examserver::GroupCommit group(db, writeMutex);
  constexpr int kWriters = 16, kRows = 300;
  // Which writers fail, and after how many of their rows.
  const std::map<int, int> failAfter = {{2, 0}, {5, kRows}, {6, kRows / 2}, {15, kRows}};
  std::atomic<bool> leaderInside{false};
  std::vector<std::thread> writers;
  std::vector<bool> refused(kWriters, false);
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      if (w != 0)
        while (!leaderInside.load()) std::this_thread::yield();
      try {
        group.run([&] {
          examserver::Stmt s(db.handle(), "INSERT INTO t VALUES(?, ?, ?)");
          auto fail = failAfter.find(w);
          for (int n = 0; n < kRows; ++n) {
            if (fail != failAfter.end() && n == fail->second) throw std::runtime_error("refused");
            s.reset();
            // The bodies of all writers sort together: every index page holds several writers.
            s.bind(1, int64_t{w}).bind(2, int64_t{n}).bind(3, std::string(200, 'a' + n % 26));
            s.run();
          }
          if (fail != failAfter.end()) throw std::runtime_error("refused");
          if (w == 0) {
            leaderInside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
        });
      } catch (const std::runtime_error&) {
        refused[w] = true;
      }
    });
  for (auto& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(refused[w], failAfter.count(w) == 1) << w;
    std::string sql = "SELECT COUNT(*) FROM t WHERE writer = " + std::to_string(w);
    EXPECT_EQ(Count(db, sql.c_str()), refused[w] ? 0 : kRows) << w;
  }
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t INDEXED BY t_by WHERE body > ''"),
            (kWriters - static_cast<int>(failAfter.size())) * kRows);
  examserver::Stmt check(db.handle(), "PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
  EXPECT_LE(group.commits(), 3);
  std::filesystem::remove_all(dir);
}

// Writers that keep coming while commits are flushed: each commit's end hands the lead to the
// next group's first writer, so that every writer returns (none waits for a lead nobody hands
// over) with its own outcome, and the writes share far fewer commits than there are writes.
TEST(GroupCommit, WritersThatKeepComingAreAllAnsweredInSharedCommits) {
  auto dir = MakeTempDir();
  examserver::Db db((dir / "g.db").string());
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(writer, n)");
  std::mutex writeMutex;
  examserver::GroupCommit group(db, writeMutex);
  constexpr int kWriters = 32, kWrites = 60;
  std::vector<int> kept(kWriters, 0), refused(kWriters, 0);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w));
      for (int n = 0; n < kWrites; ++n) {
        const bool fails = rng() % 7 == 0;
        try {
          group.run([&] {
            examserver::Stmt s(db.handle(), "INSERT INTO t VALUES(?, ?)");
            s.bind(1, int64_t{w}).bind(2, int64_t{n});
            s.run();
            if (fails) throw std::runtime_error("refused");
          });
          ++kept[w];
        } catch (const std::runtime_error&) {
          ++refused[w];
        }
        EXPECT_EQ(refused[w] + kept[w], n + 1);
      }
    });
  for (auto& t : writers) t.join();
  int64_t keptInAll = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::string sql = "SELECT COUNT(*) FROM t WHERE writer = " + std::to_string(w);
    EXPECT_EQ(Count(db, sql.c_str()), kept[w]) << w;
    keptInAll += kept[w];
  }
  EXPECT_EQ(group.writes(), kWriters * kWrites);
  EXPECT_LT(group.commits(), kWriters * kWrites / 2);
  EXPECT_GT(keptInAll, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
