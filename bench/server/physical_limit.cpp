#include "physical_limit.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "records.h"
#include "store/store.h"

namespace exambench {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

double FsyncsPerSecond(const std::filesystem::path& dir, double seconds) {
  std::string path = (dir / "fsync-probe").string();
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return 0;
  std::string block(4096, 'x');
  long n = 0;
  auto t0 = Clock::now();
  while (Since(t0) < seconds) {
    if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>((n % 64) * 4096)) < 0) break;
    ::fdatasync(fd);
    ++n;
  }
  double rate = n / Since(t0);
  ::close(fd);
  ::unlink(path.c_str());
  return rate;
}

double PlainSqliteCommitsPerSecond(const std::filesystem::path& dir, int records,
                                   size_t answerBytes, double seconds) {
  std::string path = (dir / "plain-writer.db").string();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 0;
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  Exec(db,
       "CREATE TABLE submissions(id INTEGER PRIMARY KEY, database TEXT, user TEXT, "
       "received_at TEXT, transport TEXT, records INTEGER, body_bytes INTEGER);"
       "CREATE TABLE answers(id INTEGER PRIMARY KEY, submission_id INTEGER, seq INTEGER, "
       "database TEXT, user TEXT, doc_no BLOB, department BLOB, kind TEXT, answer BLOB, "
       "file_name BLOB);"
       "CREATE INDEX answers_by_candidate ON answers(database, user, doc_no);"
       "CREATE TABLE current_answers(database TEXT, user TEXT, doc_no BLOB, answer_id INTEGER, "
       "PRIMARY KEY(database, user, doc_no));");
  sqlite3_stmt *sub = nullptr, *ans = nullptr, *cur = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO submissions VALUES(NULL,'bench',?,'now','form',?,13000)", -1,
                     &sub, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO answers VALUES(NULL,?,?,'bench',?,?,'b1','text',?,NULL)", -1,
                     &ans, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO current_answers VALUES('bench',?,?,?)", -1, &cur,
                     nullptr);
  std::string answer(answerBytes, 'a');
  long commits = 0;
  auto t0 = Clock::now();
  while (Since(t0) < seconds) {
    std::string user = "u" + std::to_string(commits % 5000);
    Exec(db, "BEGIN IMMEDIATE");
    sqlite3_bind_text(sub, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(sub, 2, records);
    sqlite3_step(sub);
    sqlite3_reset(sub);
    sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    for (int r = 0; r < records; ++r) {
      std::string doc = std::to_string(9000 + r);
      sqlite3_bind_int64(ans, 1, id);
      sqlite3_bind_int(ans, 2, r + 1);
      sqlite3_bind_text(ans, 3, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(ans, 4, doc.data(), static_cast<int>(doc.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(ans, 5, answer.data(), static_cast<int>(answer.size()), SQLITE_STATIC);
      sqlite3_step(ans);
      sqlite3_reset(ans);
      sqlite3_bind_text(cur, 1, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(cur, 2, doc.data(), static_cast<int>(doc.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(cur, 3, sqlite3_last_insert_rowid(db));
      sqlite3_step(cur);
      sqlite3_reset(cur);
    }
    Exec(db, "COMMIT");
    ++commits;
  }
  double rate = commits / Since(t0);
  sqlite3_finalize(sub);
  sqlite3_finalize(ans);
  sqlite3_finalize(cur);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  return rate;
}

double StoreBatchesPerSecond(const std::filesystem::path& dir, int writers, int records,
                             size_t answerBytes, double seconds) {
  std::string path = (dir / "store-writer.db").string();
  std::atomic<long> batches{0};
  {
    auto store = examserver::OpenStore(path);
    std::vector<examserver::AnswerRecord> batch(static_cast<size_t>(records));
    for (int r = 0; r < records; ++r) {
      batch[static_cast<size_t>(r)].c3 = std::to_string(9000 + r);
      batch[static_cast<size_t>(r)].c6 = "b1";
      batch[static_cast<size_t>(r)].kind = examserver::AnswerRecord::Kind::Text;
      batch[static_cast<size_t>(r)].answer.assign(answerBytes, 'a');
    }
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
      threads.emplace_back([&, w] {
        // A candidate's 200 answers come in about 11 batches: then the next candidate.
        for (long n = 0; Since(t0) < seconds; ++n) {
          std::string user = "u" + std::to_string(w) + "-" + std::to_string(n / 11);
          store->storeBatch("bench", user, "form", batch, 13000);
          ++batches;
        }
      });
    for (auto& t : threads) t.join();
    double rate = static_cast<double>(batches) / Since(t0);
    batches = static_cast<long>(rate);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  return static_cast<double>(batches);
}

}  // namespace exambench
