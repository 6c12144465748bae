// The write-ahead log is copied back into the data file beside the writes: under writes that
// never pause it still starts afresh, so that its file stays small, and nothing written is lost.
#include "store/sqlite_checkpointer.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "server_fixture.h"
#include "store/sqlite_group_commit.h"

using namespace examtest;

namespace {

TEST(WalCheckpointer, TheLogStartsAfreshUnderWritesThatNeverPause) {
  auto dir = MakeTempDir();
  const std::string path = (dir / "c.db").string();
  constexpr int kWriters = 8, kWrites = 400, kBytes = 16 * 1024;
  const auto written = static_cast<uintmax_t>(kWriters) * kWrites * kBytes;  // 50 MiB
  uintmax_t logFile = 0;
  int64_t checkpoints = 0;
  {
    examserver::Db db(path);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(writer, body)");
    std::mutex writeMutex;
    examserver::GroupCommit group(db, writeMutex);
    // A copy every 100 pages, a fresh start from 800: left alone, the log would reach all
    // 50 MiB.
    examserver::WalCheckpointer checkpointer(path, db.handle(), writeMutex, 100, 800);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        const std::string body(kBytes, static_cast<char>('a' + w));
        for (int n = 0; n < kWrites; ++n)
          group.run([&] {
            examserver::Stmt s(db.handle(), "INSERT INTO t VALUES(?, ?)");
            s.bind(1, int64_t{w}).bindBlob(2, body);
            s.run();
          });
      });
    for (auto& t : writers) t.join();
    // The log's file keeps the size it reached: the most it held at once.
    logFile = std::filesystem::file_size(path + "-wal");
    checkpoints = checkpointer.checkpoints();
  }
  EXPECT_GT(checkpoints, 0);
  EXPECT_LT(logFile, written / 4) << "the log was not started afresh while writes went on";
  examserver::Db again(path);
  examserver::Stmt count(again.handle(), "SELECT COUNT(*), SUM(LENGTH(body)) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), kWriters * kWrites);
  EXPECT_EQ(static_cast<uintmax_t>(count.integer(1)), written);
  std::filesystem::remove_all(dir);
}

}  // namespace
