#pragma once
// The server's SQLite file: candidates, papers, every answer submission (history) and the
// newest answer per candidate and document number (current).
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records.h"

namespace examserver {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Identifiers (database, user, name, department) are UTF-8 here.
struct Candidate {
  std::string database, user, passwordHash, name, department;
};

struct StoredAnswer {
  int64_t answerId = 0, submissionId = 0;
  std::string database, user, name, receivedAt, transport;
  std::string docNo, department, kind;  // doc number and department as received (GBK)
  std::string answer, fileName;         // GBK text, or the file's bytes for kind "file"
  bool current = false;
};

// An account refused further password checks after too many wrong ones.
struct LockedAccount {
  std::string database, user, lockedAt, address;
};

class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* handle() const { return m_db; }
  void exec(const char* sql);

 private:
  sqlite3* m_db = nullptr;
};

// A prepared statement that binds by position and finalises itself.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, const std::string& text);
  Stmt& bindBlob(int i, const std::string& bytes);  // not copied: bytes outlive the step
  Stmt& bindZeroBlob(int i, uint64_t size);
  Stmt& bind(int i, int64_t v);
  bool step();  // true while a row is available
  void run();   // steps to completion
  void reset();  // ready for new bindings
  std::string text(int col) const;
  std::string blob(int col) const;
  int64_t integer(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

class Store {
 public:
  // Opens (and creates) the data file; WAL, synchronous=FULL.
  explicit Store(const std::string& path);
  const std::string& path() const { return m_path; }

  std::optional<Candidate> findCandidate(const std::string& database, const std::string& user);
  bool databaseExists(const std::string& database);
  std::optional<std::string> paper(const std::string& database, const std::string& department);

  // Each runs as one transaction: all or nothing.
  void importCandidates(const std::vector<Candidate>& candidates);
  void importPaper(const std::string& database, const std::string& department,
                   const std::string& content, const std::string& source);
  int64_t storeBatch(const std::string& database, const std::string& user,
                     const std::string& transport, const std::vector<AnswerRecord>& records,
                     int64_t bodyBytes);

  // Accounts locked after repeated wrong passwords; the lock outlives a restart and only an
  // administrator lifts it. Empty database or user: all of them.
  void lockAccount(const std::string& database, const std::string& user,
                   const std::string& address);
  bool isLocked(const std::string& database, const std::string& user);
  size_t unlockAccounts(const std::string& database, const std::string& user);
  std::vector<LockedAccount> lockedAccounts(const std::string& database);

  std::vector<Candidate> listCandidates(const std::string& database);
  std::vector<std::pair<std::string, std::string>> listPapers();  // (database, department)
  // Current answers, or every stored answer with history, ordered by database, user, doc_no.
  std::vector<StoredAnswer> answers(bool history, const std::string& database);
  // The same one at a time, so that attachments need not all be in memory at once.
  void forEachAnswer(bool history, const std::string& database,
                     const std::function<void(const StoredAnswer&)>& visit);
  // Number of current answers per (database, user).
  std::map<std::pair<std::string, std::string>, int64_t> answerCounts(const std::string& database);
  int64_t countAnswers();
  int64_t countSubmissions();

 private:
  std::unique_ptr<Db> openConnection(const std::string& path);
  int64_t count(const char* sql);
  void copyIntoBlob(const SpoolFile& file, int64_t answerId);
  std::string m_path;
  std::mutex m_writeMutex;
  std::unique_ptr<Db> m_write;
  std::mutex m_readMutex;
  std::unique_ptr<Db> m_read;
};

std::string LocalTime(const char* strftimeFormat);  // now, local time
std::string LocalTimestamp();                       // YYYY-MM-DD HH:MM:SS

}  // namespace examserver
