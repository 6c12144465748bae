#include "store.h"

#include <ctime>

namespace examserver {

Db::Db(const std::string& path) {
  int rc = sqlite3_open_v2(path.c_str(), &m_db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    sqlite3_close(m_db);
    m_db = nullptr;
    throw StoreError("cannot open data file " + path + ": " + msg);
  }
  sqlite3_busy_timeout(m_db, 30000);
}

Db::~Db() { sqlite3_close(m_db); }

void Db::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw StoreError(msg);
  }
}

Stmt::Stmt(sqlite3* db, const char* sql) : m_db(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
    throw StoreError(sqlite3_errmsg(db));
}

Stmt::~Stmt() { sqlite3_finalize(m_stmt); }

Stmt& Stmt::bind(int i, const std::string& text) {
  sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bindBlob(int i, const std::string& bytes) {
  sqlite3_bind_blob64(m_stmt, i, bytes.data(), bytes.size(), SQLITE_STATIC);
  return *this;
}

Stmt& Stmt::bindZeroBlob(int i, uint64_t size) {
  sqlite3_bind_zeroblob64(m_stmt, i, size);
  return *this;
}

Stmt& Stmt::bind(int i, int64_t v) {
  sqlite3_bind_int64(m_stmt, i, v);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StoreError(sqlite3_errmsg(m_db));
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(m_stmt, col);
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col))
           : std::string();
}

std::string Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(m_stmt, col);
  return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col))
           : std::string();
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
bool Stmt::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS candidates(
  database TEXT NOT NULL, user TEXT NOT NULL, password_hash TEXT NOT NULL,
  name TEXT NOT NULL, department TEXT NOT NULL,
  PRIMARY KEY(database, user));
CREATE TABLE IF NOT EXISTS papers(
  database TEXT NOT NULL, department TEXT NOT NULL, content BLOB NOT NULL,
  source TEXT NOT NULL, imported_at TEXT NOT NULL,
  PRIMARY KEY(database, department));
CREATE TABLE IF NOT EXISTS submissions(
  id INTEGER PRIMARY KEY, database TEXT NOT NULL, user TEXT NOT NULL,
  received_at TEXT NOT NULL, transport TEXT NOT NULL, records INTEGER NOT NULL,
  body_bytes INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS answers(
  id INTEGER PRIMARY KEY, submission_id INTEGER NOT NULL REFERENCES submissions(id),
  seq INTEGER NOT NULL, database TEXT NOT NULL, user TEXT NOT NULL,
  doc_no BLOB NOT NULL, department BLOB NOT NULL, kind TEXT NOT NULL,
  answer BLOB NOT NULL, file_name BLOB);
CREATE TABLE IF NOT EXISTS login_locks(
  database TEXT NOT NULL, user TEXT NOT NULL, locked_at TEXT NOT NULL, address TEXT NOT NULL,
  PRIMARY KEY(database, user));
CREATE INDEX IF NOT EXISTS answers_by_candidate ON answers(database, user, doc_no);
CREATE TABLE IF NOT EXISTS current_answers(
  database TEXT NOT NULL, user TEXT NOT NULL, doc_no BLOB NOT NULL,
  answer_id INTEGER NOT NULL REFERENCES answers(id),
  PRIMARY KEY(database, user, doc_no));
)SQL";

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Db& db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!m_done) sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    m_db.exec("COMMIT");
    m_done = true;
  }

 private:
  Db& m_db;
  bool m_done = false;
};

}  // namespace

std::string LocalTime(const char* strftimeFormat) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  return buf;
}

std::string LocalTimestamp() { return LocalTime("%Y-%m-%d %H:%M:%S"); }

std::unique_ptr<Db> Store::openConnection(const std::string& path) {
  auto db = std::make_unique<Db>(path);
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=FULL");
  db->exec("PRAGMA foreign_keys=ON");
  return db;
}

Store::Store(const std::string& path) : m_path(path) {
  try {
    m_write = openConnection(path);
    m_write->exec(kSchema);
    m_read = openConnection(path);
  } catch (const StoreError& e) {
    std::string why = e.what();
    if (why.rfind("cannot open data file", 0) == 0) throw;
    throw StoreError("data file " + path + ": " + why);
  }
}

std::optional<Candidate> Store::findCandidate(const std::string& database,
                                              const std::string& user) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT password_hash, name, department FROM candidates WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  if (!s.step()) return std::nullopt;
  return Candidate{database, user, s.text(0), s.text(1), s.text(2)};
}

bool Store::databaseExists(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT 1 FROM candidates WHERE database=?1 UNION SELECT 1 FROM papers WHERE "
         "database=?1 LIMIT 1");
  s.bind(1, database);
  return s.step();
}

std::optional<std::string> Store::paper(const std::string& database,
                                        const std::string& department) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT content FROM papers WHERE database=? AND department=?");
  s.bind(1, database).bind(2, department);
  if (!s.step()) return std::nullopt;
  return s.blob(0);
}

void Store::importCandidates(const std::vector<Candidate>& candidates) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  Stmt s(m_write->handle(),
         "INSERT INTO candidates(database, user, password_hash, name, department) "
         "VALUES(?,?,?,?,?) ON CONFLICT(database, user) DO UPDATE SET "
         "password_hash=excluded.password_hash, name=excluded.name, "
         "department=excluded.department");
  for (const Candidate& c : candidates) {
    s.reset();
    s.bind(1, c.database).bind(2, c.user).bind(3, c.passwordHash).bind(4, c.name)
        .bind(5, c.department);
    s.run();
  }
  tx.commit();
}

void Store::importPaper(const std::string& database, const std::string& department,
                        const std::string& content, const std::string& source) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  Stmt s(m_write->handle(),
         "INSERT INTO papers(database, department, content, source, imported_at) "
         "VALUES(?,?,?,?,?) ON CONFLICT(database, department) DO UPDATE SET "
         "content=excluded.content, source=excluded.source, imported_at=excluded.imported_at");
  s.bind(1, database).bind(2, department).bindBlob(3, content).bind(4, source)
      .bind(5, LocalTimestamp());
  s.run();
  tx.commit();
}

int64_t Store::storeBatch(const std::string& database, const std::string& user,
                          const std::string& transport, const std::vector<AnswerRecord>& records,
                          int64_t bodyBytes) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  int64_t stored = 0;
  for (const AnswerRecord& r : records)
    if (r.kind != AnswerRecord::Kind::None) ++stored;
  Stmt sub(m_write->handle(),
           "INSERT INTO submissions(database, user, received_at, transport, records, body_bytes) "
           "VALUES(?,?,?,?,?,?)");
  sub.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, transport)
      .bind(5, stored).bind(6, bodyBytes);
  sub.run();
  int64_t submissionId = sqlite3_last_insert_rowid(m_write->handle());
  Stmt ins(m_write->handle(),
           "INSERT INTO answers(submission_id, seq, database, user, doc_no, department, kind, "
           "answer, file_name) VALUES(?,?,?,?,?,?,?,?,?)");
  Stmt cur(m_write->handle(),
           "INSERT INTO current_answers(database, user, doc_no, answer_id) VALUES(?,?,?,?) "
           "ON CONFLICT(database, user, doc_no) DO UPDATE SET answer_id=excluded.answer_id");
  int64_t seq = 0;
  for (const AnswerRecord& r : records) {
    ++seq;
    if (r.kind == AnswerRecord::Kind::None) continue;  // nothing answered in this record
    Stmt& a = ins;
    a.reset();
    a.bind(1, submissionId).bind(2, seq).bind(3, database).bind(4, user).bindBlob(5, r.c3)
        .bindBlob(6, r.c6).bind(7, std::string(KindName(r.kind)));
    if (r.spool) a.bindZeroBlob(8, r.spool->size());
    else a.bindBlob(8, r.answer);
    if (r.kind == AnswerRecord::Kind::File) a.bindBlob(9, r.fileName);
    a.run();
    int64_t answerId = sqlite3_last_insert_rowid(m_write->handle());
    if (r.spool) copyIntoBlob(*r.spool, answerId);
    Stmt& c = cur;
    c.reset();
    c.bind(1, database).bind(2, user).bindBlob(3, r.c3).bind(4, answerId);
    c.run();
  }
  tx.commit();
  return submissionId;
}

void Store::copyIntoBlob(const SpoolFile& file, int64_t answerId) {
  // In pieces, straight from the upload file into the row, never the whole file in memory.
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(m_write->handle(), "main", "answers", "answer", answerId, 1, &blob) !=
      SQLITE_OK) {
    std::string why = sqlite3_errmsg(m_write->handle());
    sqlite3_blob_close(blob);
    throw StoreError(why);
  }
  constexpr size_t kPiece = 1 << 20;
  for (uint64_t at = 0; at < file.size(); at += kPiece) {
    std::string piece = file.read(at, kPiece);
    if (piece.empty() || sqlite3_blob_write(blob, piece.data(), static_cast<int>(piece.size()),
                                            static_cast<int>(at)) != SQLITE_OK) {
      std::string why = piece.empty() ? "upload file ended early" : sqlite3_errmsg(m_write->handle());
      sqlite3_blob_close(blob);
      throw StoreError(why);
    }
  }
  if (sqlite3_blob_close(blob) != SQLITE_OK) throw StoreError(sqlite3_errmsg(m_write->handle()));
}

void Store::lockAccount(const std::string& database, const std::string& user,
                        const std::string& address) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "INSERT INTO login_locks(database, user, locked_at, address) VALUES(?,?,?,?) "
         "ON CONFLICT(database, user) DO NOTHING");
  s.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, address);
  s.run();
}

bool Store::isLocked(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT 1 FROM login_locks WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  return s.step();
}

size_t Store::unlockAccounts(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "DELETE FROM login_locks WHERE (?1 = '' OR database = ?1) AND (?2 = '' OR user = ?2)");
  s.bind(1, database).bind(2, user);
  s.run();
  return static_cast<size_t>(sqlite3_changes(m_write->handle()));
}

std::vector<LockedAccount> Store::lockedAccounts(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT database, user, locked_at, address FROM login_locks "
         "WHERE ?1 = '' OR database = ?1 ORDER BY database, user");
  s.bind(1, database);
  std::vector<LockedAccount> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

std::vector<Candidate> Store::listCandidates(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT database, user, name, department FROM candidates "
         "WHERE ?1 = '' OR database = ?1 ORDER BY database, user");
  s.bind(1, database);
  std::vector<Candidate> out;
  while (s.step()) out.push_back(Candidate{s.text(0), s.text(1), "", s.text(2), s.text(3)});
  return out;
}

std::vector<std::pair<std::string, std::string>> Store::listPapers() {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT database, department FROM papers ORDER BY 1, 2");
  std::vector<std::pair<std::string, std::string>> out;
  while (s.step()) out.emplace_back(s.text(0), s.text(1));
  return out;
}

std::vector<StoredAnswer> Store::answers(bool history, const std::string& database) {
  std::vector<StoredAnswer> out;
  forEachAnswer(history, database, [&](const StoredAnswer& a) { out.push_back(a); });
  return out;
}

std::map<std::pair<std::string, std::string>, int64_t> Store::answerCounts(
    const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT database, user, COUNT(*) FROM current_answers WHERE ?1 = '' OR database = ?1 "
         "GROUP BY database, user");
  s.bind(1, database);
  std::map<std::pair<std::string, std::string>, int64_t> out;
  while (s.step()) out[{s.text(0), s.text(1)}] = s.integer(2);
  return out;
}

void Store::forEachAnswer(bool history, const std::string& database,
                          const std::function<void(const StoredAnswer&)>& visit) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  const char* sql =
      history
          ? "SELECT a.id, a.submission_id, a.database, a.user, COALESCE(c.name, ''), "
            "s.received_at, s.transport, a.doc_no, a.department, a.kind, NULL, a.file_name, "
            "EXISTS(SELECT 1 FROM current_answers k WHERE k.answer_id = a.id) "
            "FROM answers a JOIN submissions s ON s.id = a.submission_id "
            "LEFT JOIN candidates c ON c.database = a.database AND c.user = a.user "
            "WHERE ?1 = '' OR a.database = ?1 ORDER BY a.database, a.user, a.doc_no, a.id"
          : "SELECT a.id, a.submission_id, a.database, a.user, COALESCE(c.name, ''), "
            "s.received_at, s.transport, a.doc_no, a.department, a.kind, NULL, a.file_name, 1 "
            "FROM current_answers k JOIN answers a ON a.id = k.answer_id "
            "JOIN submissions s ON s.id = a.submission_id "
            "LEFT JOIN candidates c ON c.database = a.database AND c.user = a.user "
            "WHERE ?1 = '' OR a.database = ?1 ORDER BY a.database, a.user, a.doc_no, a.id";
  // The ordering sorts rows in memory: the answers themselves, attachments among them, are
  // fetched one by one behind it.
  Stmt s(m_read->handle(), sql);
  Stmt body(m_read->handle(), "SELECT answer FROM answers WHERE id = ?");
  s.bind(1, database);
  while (s.step()) {
    StoredAnswer a;
    a.answerId = s.integer(0);
    a.submissionId = s.integer(1);
    a.database = s.text(2);
    a.user = s.text(3);
    a.name = s.text(4);
    a.receivedAt = s.text(5);
    a.transport = s.text(6);
    a.docNo = s.blob(7);
    a.department = s.blob(8);
    a.kind = s.text(9);
    a.fileName = s.blob(11);
    a.current = s.integer(12) != 0;
    body.reset();
    body.bind(1, a.answerId);
    if (body.step()) a.answer = body.blob(0);
    visit(a);
  }
}

int64_t Store::count(const char* sql) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), sql);
  s.step();
  return s.integer(0);
}

int64_t Store::countAnswers() { return count("SELECT COUNT(*) FROM answers"); }
int64_t Store::countSubmissions() { return count("SELECT COUNT(*) FROM submissions"); }

}  // namespace examserver
