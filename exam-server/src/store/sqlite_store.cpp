#include "store/sqlite_store.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "room_notices.h"
#include "store/hand_in_seal.h"
#include "store/schema.h"
#include "store/sqlite_checkpointer.h"
#include "store/sqlite_group_commit.h"
#include "test_hooks.h"
#include "util/stored_digest.h"

namespace examserver {

Db::Db(const std::string& path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& path);
  using Store::storeBatch;

  std::string location() const override { return m_path; }

  std::optional<Candidate> findCandidate(const std::string& database,
                                         const std::string& user) override;
  bool databaseExists(const std::string& database) override;
  std::optional<std::string> paper(const std::string& database,
                                   const std::string& department) override;
  void importCandidates(const std::vector<Candidate>& candidates) override;
  void importPaper(const std::string& database, const std::string& department,
                   const std::string& content, const std::string& source) override;
  int64_t storeBatch(const std::string& database, const std::string& user,
                     const std::string& transport, const std::vector<AnswerRecord>& records,
                     int64_t bodyBytes, bool handIn, BatchSeal& seal) override;
  std::map<std::pair<std::string, std::string>, HandInSeal> handInSeals(
      const std::string& database) override;
  void lockAccount(const std::string& database, const std::string& user,
                   const std::string& address) override;
  bool isLocked(const std::string& database, const std::string& user) override;
  size_t unlockAccounts(const std::string& database, const std::string& user) override;
  std::vector<LockedAccount> lockedAccounts(const std::string& database) override;
  std::vector<Candidate> listCandidates(const std::string& database) override;
  std::vector<std::pair<std::string, std::string>> listPapers() override;
  void forEachAnswer(bool history, const std::string& database,
                     const std::function<void(const StoredAnswer&)>& visit) override;
  std::map<std::pair<std::string, std::string>, int64_t> answerCounts(
      const std::string& database) override;
  int64_t countAnswers() override;
  int64_t countSubmissions() override;
  std::vector<SubmissionRow> submissions(const std::string& database) override;
  void recordLogin(const std::string& database, const std::string& user, const std::string& address,
                   bool refused) override;
  std::optional<HandIn> handIn(const std::string& database, const std::string& user) override;
  void markHandedIn(const std::string& database, const std::string& user, const std::string& how,
                    int64_t submission) override;
  bool reopen(const std::string& database, const std::string& user, const std::string& by) override;
  std::vector<RoomRow> roomRows() override;
  void setSetting(const std::string& key, const std::string& value) override;
  std::string setting(const std::string& key) override;
  void importKey(const std::string& database, const std::string& department,
                 const std::string& text, const std::string& source) override;
  std::optional<std::string> answerKey(const std::string& database,
                                       const std::string& department) override;
  void storeMarks(const std::vector<HandMark>& marks) override;
  std::vector<HandMark> handMarks(const std::string& database) override;
  int64_t addRoomNotice(const RoomNotice& notice) override;
  std::vector<RoomNotice> roomNotices(const std::string& database) override;
  void recordRoomEvent(const RoomEvent& event) override;
  std::vector<RoomEvent> roomEvents(const std::string& database) override;

 private:
  std::unique_ptr<Db> openConnection(const std::string& path);
  void tuneWriter();
  void createOrUpgrade();
  int64_t count(const char* sql);
  void copyIntoBlob(const SpoolFile& file, int64_t answerId);
  void upsertHandIn(const std::string& database, const std::string& user, const std::string& how,
                    int64_t submission);
  bool guardHandIn(const std::string& database, const std::string& user,
                   const std::vector<AnswerRecord>& records, bool handIn, BatchSeal& seal);
  bool sameAsCurrent(const std::string& database, const std::string& user,
                     const std::vector<AnswerRecord>& records);
  bool repeatsCurrent(const std::string& database, const std::string& user,
                      const std::vector<AnswerRecord>& records, bool handIn, BatchSeal& seal);
  void readReceipt(const std::string& database, const std::string& user, BatchSeal& seal);
  void sealHandIn(const std::string& database, const std::string& user, int64_t submission,
                  BatchSeal& seal);
  int64_t insertBatch(const std::string& database, const std::string& user,
                      const std::string& transport, const std::vector<AnswerRecord>& records,
                      int64_t bodyBytes, bool handIn, BatchSeal& seal);
  std::mutex m_writeMutex;
  std::unique_ptr<Db> m_write;
  // Answer batches and logins that arrive together share a transaction.
  std::unique_ptr<GroupCommit> m_group;
  // The statements of a batch, prepared once: the group's writes run one after the other.
  Stmt& cached(std::unique_ptr<Stmt>& slot, const char* sql);
  std::unique_ptr<Stmt> m_insertSubmission, m_insertAnswer, m_upsertCurrent, m_currentAnswer;
  std::unique_ptr<Stmt> m_findHandIn, m_insertChain, m_insertLogin;
  // Destroyed before the connections it copies between.
  std::unique_ptr<WalCheckpointer> m_checkpointer;
  std::mutex m_readMutex;
  std::unique_ptr<Db> m_read;
  std::string m_path;
};

std::unique_ptr<Db> SqliteStore::openConnection(const std::string& path) {
  static std::once_flag once;
  // SQLite's count of the memory it holds takes one lock for the whole process at every
  // allocation: the writer and the readers of every request would queue on it. Nothing here
  // reads the count. Too late (and refused) when SQLite was used before in this process.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  auto db = std::make_unique<Db>(path);
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=FULL");
  db->exec("PRAGMA foreign_keys=ON");
  return db;
}

SqliteStore::SqliteStore(const std::string& path) : m_path(path) {
  // Switching a new file to WAL takes the file for a moment without waiting for others (the
  // busy timeout does not cover it): processes that open one file together try again.
  for (int attempt = 1;; ++attempt) {
    try {
      m_write = openConnection(path);
      createOrUpgrade();
      m_read = openConnection(path);
      tuneWriter();
      m_group = std::make_unique<GroupCommit>(*m_write, m_writeMutex);
      m_checkpointer = std::make_unique<WalCheckpointer>(path, m_write->handle(), m_writeMutex);
      return;
    } catch (const StoreError& e) {
      std::string why = e.what();
      if (why.rfind("cannot open data file", 0) == 0) throw;
      if (why.find("database is locked") != std::string::npos && attempt < 100) {
        m_checkpointer.reset();
        m_group.reset();
        m_read.reset();
        m_write.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      throw StoreError("data file " + path + ": " + why);
    }
  }
}

void SqliteStore::tuneWriter() {
  // A write of a group runs in a savepoint, which keeps each page it changes as it was before
  // in a journal of its own: in memory, not in a temporary file written page by page while
  // the whole group waits.
  m_write->exec("PRAGMA temp_store=MEMORY");
  // The log grows while writes come faster than it is copied back; once copied it starts
  // afresh, and then no more than this is kept of its file.
  m_write->exec("PRAGMA journal_size_limit=67108864");
}

void SqliteStore::createOrUpgrade() {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  m_write->exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
  int64_t version = 0;
  {
    Stmt s(m_write->handle(), "SELECT MAX(version) FROM schema_version");
    if (s.step() && !s.isNull(0)) version = s.integer(0);
  }
  if (version > kSchemaVersion)
    throw StoreError("written by a newer exam-server (tables of version " +
                     std::to_string(version) + ", this one knows " +
                     std::to_string(kSchemaVersion) + ")");
  // Version 1: the tables as they were before versions were counted, so a file of then gets
  // them all (IF NOT EXISTS) and keeps its rows.
  for (const char* part : kSqliteSchema) m_write->exec(part);
  if (version < kSchemaVersion) {
    m_write->exec("DELETE FROM schema_version");
    Stmt s(m_write->handle(), "INSERT INTO schema_version(version) VALUES(?)");
    s.bind(1, kSchemaVersion);
    s.run();
  }
  tx.commit();
}

std::optional<Candidate> SqliteStore::findCandidate(const std::string& database,
                                                    const std::string& user) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT password_hash, name, department FROM candidates WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  if (!s.step()) return std::nullopt;
  return Candidate{database, user, s.text(0), s.text(1), s.text(2)};
}

bool SqliteStore::databaseExists(const std::string& database) {
  // EXISTS stops at the first row; a UNION would gather every candidate of the database first.
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT 1 WHERE EXISTS(SELECT 1 FROM candidates WHERE database=?1) OR "
         "EXISTS(SELECT 1 FROM papers WHERE database=?1)");
  s.bind(1, database);
  return s.step();
}

std::optional<std::string> SqliteStore::paper(const std::string& database,
                                              const std::string& department) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT content FROM papers WHERE database=? AND department=?");
  s.bind(1, database).bind(2, department);
  if (!s.step()) return std::nullopt;
  return s.blob(0);
}

void SqliteStore::importCandidates(const std::vector<Candidate>& candidates) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  Stmt s(m_write->handle(),
         "INSERT INTO candidates(database, user, password_hash, name, department) "
         "VALUES(?,?,?,?,?) ON CONFLICT(database, user) DO UPDATE SET "
         "password_hash=excluded.password_hash, name=excluded.name, "
         "department=excluded.department");
  for (const Candidate& c : candidates) {
    s.reset();
    s.bind(1, c.database)
        .bind(2, c.user)
        .bind(3, c.passwordHash)
        .bind(4, c.name)
        .bind(5, c.department);
    s.run();
  }
  tx.commit();
}

void SqliteStore::importPaper(const std::string& database, const std::string& department,
                              const std::string& content, const std::string& source) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  Stmt s(m_write->handle(),
         "INSERT INTO papers(database, department, content, source, imported_at) "
         "VALUES(?,?,?,?,?) ON CONFLICT(database, department) DO UPDATE SET "
         "content=excluded.content, source=excluded.source, imported_at=excluded.imported_at");
  s.bind(1, database)
      .bind(2, department)
      .bindBlob(3, content)
      .bind(4, source)
      .bind(5, LocalTimestamp());
  s.run();
  tx.commit();
}

int64_t SqliteStore::storeBatch(const std::string& database, const std::string& user,
                                const std::string& transport,
                                const std::vector<AnswerRecord>& records, int64_t bodyBytes,
                                bool handIn, BatchSeal& seal) {
  int64_t submissionId = 0;
  m_group->run([&] {
    // A candidate who handed in: refused or repeated, nothing of the batch is stored.
    if (guardHandIn(database, user, records, handIn, seal)) return;
    if (repeatsCurrent(database, user, records, handIn, seal)) return;
    submissionId = insertBatch(database, user, transport, records, bodyBytes, handIn, seal);
  });
  return submissionId;
}

Stmt& SqliteStore::cached(std::unique_ptr<Stmt>& slot, const char* sql) {
  if (!slot) slot = std::make_unique<Stmt>(m_write->handle(), sql);
  slot->reset();
  return *slot;
}

// Inside the shared transaction of GroupCommit.
int64_t SqliteStore::insertBatch(const std::string& database, const std::string& user,
                                 const std::string& transport,
                                 const std::vector<AnswerRecord>& records, int64_t bodyBytes,
                                 bool handIn, BatchSeal& seal) {
  int64_t stored = 0;
  for (const AnswerRecord& r : records)
    if (r.kind != AnswerRecord::Kind::None) ++stored;
  Stmt& sub = cached(m_insertSubmission,
                     "INSERT INTO submissions(database, user, received_at, transport, records, "
                     "body_bytes) VALUES(?,?,?,?,?,?)");
  sub.bind(1, database)
      .bind(2, user)
      .bind(3, LocalTimestamp())
      .bind(4, transport)
      .bind(5, stored)
      .bind(6, bodyBytes);
  sub.run();
  int64_t submissionId = sqlite3_last_insert_rowid(m_write->handle());
  Stmt& ins = cached(m_insertAnswer,
                     "INSERT INTO answers(submission_id, seq, database, user, doc_no, department, "
                     "kind, answer, file_name) VALUES(?,?,?,?,?,?,?,?,?)");
  Stmt& cur = cached(m_upsertCurrent,
                     "INSERT INTO current_answers(database, user, doc_no, answer_id) "
                     "VALUES(?,?,?,?) ON CONFLICT(database, user, doc_no) DO UPDATE SET "
                     "answer_id=excluded.answer_id");
  int64_t seq = 0;
  for (const AnswerRecord& r : records) {
    ++seq;
    if (r.kind == AnswerRecord::Kind::None) continue;  // nothing answered in this record
    Stmt& a = ins;
    a.reset();
    a.bind(1, submissionId)
        .bind(2, seq)
        .bind(3, database)
        .bind(4, user)
        .bindBlob(5, r.c3)
        .bindBlob(6, r.c6)
        .bind(7, std::string(KindName(r.kind)));
    if (r.spool)
      a.bindZeroBlob(8, r.spool->size());
    else
      a.bindBlob(8, r.answer);
    if (r.kind == AnswerRecord::Kind::File) a.bindBlob(9, r.fileName);
    a.run();
    int64_t answerId = sqlite3_last_insert_rowid(m_write->handle());
    if (r.spool) copyIntoBlob(*r.spool, answerId);
    Stmt& c = cur;
    c.reset();
    c.bind(1, database).bind(2, user).bindBlob(3, r.c3).bind(4, answerId);
    c.run();
    StoreFaultPoint(static_cast<size_t>(seq), records.size());
  }
  Stmt& chain =
      cached(m_insertChain,
             "INSERT INTO hand_in_batches(database, user, submission_id, digest) VALUES(?,?,?,?)");
  chain.bind(1, database).bind(2, user).bind(3, submissionId).bind(4, seal.digest);
  chain.run();
  if (handIn) {
    upsertHandIn(database, user, "client", submissionId);
    sealHandIn(database, user, submissionId, seal);
  }
  return submissionId;
}

// True when the candidate has handed in: the seal says what became of the batch, and only the
// refusal is recorded.
bool SqliteStore::guardHandIn(const std::string& database, const std::string& user,
                              const std::vector<AnswerRecord>& records, bool handIn,
                              BatchSeal& seal) {
  Stmt& h = cached(m_findHandIn, "SELECT at FROM hand_ins WHERE database=? AND user=?");
  h.bind(1, database).bind(2, user);
  if (!h.step()) return false;
  seal.handedInAt = h.text(0);
  h.reset();
  if (sameAsCurrent(database, user, records)) {
    seal.outcome = BatchSeal::Outcome::Unchanged;
    if (handIn) readReceipt(database, user, seal);
    return true;
  }
  seal.outcome = BatchSeal::Outcome::Refused;
  Stmt p(m_write->handle(),
         "INSERT INTO posts_after_hand_in(database, user, at, records) VALUES(?,?,?,?)");
  p.bind(1, database)
      .bind(2, user)
      .bind(3, LocalTimestamp())
      .bind(4, static_cast<int64_t>(records.size()));
  p.run();
  return true;
}

bool SqliteStore::sameAsCurrent(const std::string& database, const std::string& user,
                                const std::vector<AnswerRecord>& records) {
  // Asked of every batch: a new one mostly differs at its first record.
  Stmt& q = cached(m_currentAnswer,
                   "SELECT a.kind, a.answer, a.file_name FROM current_answers k "
                   "JOIN answers a ON a.id = k.answer_id "
                   "WHERE k.database=? AND k.user=? AND k.doc_no=?");
  bool same = true;
  for (const AnswerRecord* r : EffectiveRecords(records)) {
    q.reset();
    q.bind(1, database).bind(2, user).bindBlob(3, r->c3);
    same = q.step() && SameAsStored(*r, q.text(0), q.blob(1), q.blob(2));
    if (!same) break;
  }
  q.reset();  // no statement left under way in the shared transaction
  return same;
}

// True when every record of the batch is the candidate's current answer (a batch sent again):
// nothing is stored but the post's time, and a hand-in it ends is marked and sealed on the
// batch that holds the newest of those answers.
bool SqliteStore::repeatsCurrent(const std::string& database, const std::string& user,
                                 const std::vector<AnswerRecord>& records, bool handIn,
                                 BatchSeal& seal) {
  if (EffectiveRecords(records).empty() || !sameAsCurrent(database, user, records)) return false;
  seal.outcome = BatchSeal::Outcome::Unchanged;
  Stmt p(m_write->handle(),
         "INSERT INTO repeated_posts(database, user, at, posts) VALUES(?,?,?,1) "
         "ON CONFLICT(database, user) DO UPDATE SET at=excluded.at, posts=posts+1");
  p.bind(1, database).bind(2, user).bind(3, LocalTimestamp());
  p.run();
  if (!handIn) return true;
  Stmt h(m_write->handle(),
         "SELECT MAX(a.submission_id) FROM current_answers k JOIN answers a ON a.id = k.answer_id "
         "WHERE k.database=? AND k.user=?");
  h.bind(1, database).bind(2, user);
  h.step();
  const int64_t holding = h.integer(0);
  // The receipt is never made of nothing: the batch counts once among the hand-in's batches.
  Stmt chain(m_write->handle(),
             "INSERT INTO hand_in_batches(database, user, submission_id, digest) VALUES(?,?,?,?) "
             "ON CONFLICT DO NOTHING");
  chain.bind(1, database).bind(2, user).bind(3, holding).bind(4, seal.digest);
  chain.run();
  upsertHandIn(database, user, "client", holding);
  sealHandIn(database, user, holding, seal);
  return true;
}

void SqliteStore::readReceipt(const std::string& database, const std::string& user,
                              BatchSeal& seal) {
  Stmt r(m_write->handle(), "SELECT code, answers FROM receipts WHERE database=? AND user=?");
  r.bind(1, database).bind(2, user);
  if (!r.step()) return;
  seal.receipt = r.text(0);
  seal.answers = r.integer(1);
}

// The receipt of the hand-in this batch ends: from the digests of every batch since the last
// one, which start afresh.
void SqliteStore::sealHandIn(const std::string& database, const std::string& user,
                             int64_t submission, BatchSeal& seal) {
  std::vector<std::string> digests;
  {
    Stmt d(m_write->handle(),
           "SELECT digest FROM hand_in_batches WHERE database=? AND user=? ORDER BY submission_id");
    d.bind(1, database).bind(2, user);
    while (d.step()) digests.push_back(d.text(0));
  }
  Stmt n(m_write->handle(), "SELECT COUNT(*) FROM current_answers WHERE database=? AND user=?");
  n.bind(1, database).bind(2, user);
  n.step();
  seal.answers = n.integer(0);
  seal.receipt = exam::ReceiptCode(digests);
  Stmt r(m_write->handle(),
         "INSERT INTO receipts(database, user, code, answers, submission_id, at) "
         "VALUES(?,?,?,?,?,?) ON CONFLICT(database, user) DO UPDATE SET code=excluded.code, "
         "answers=excluded.answers, submission_id=excluded.submission_id, at=excluded.at");
  r.bind(1, database)
      .bind(2, user)
      .bind(3, seal.receipt)
      .bind(4, seal.answers)
      .bind(5, submission)
      .bind(6, LocalTimestamp());
  r.run();
  Stmt x(m_write->handle(), "DELETE FROM hand_in_batches WHERE database=? AND user=?");
  x.bind(1, database).bind(2, user);
  x.run();
}

std::map<std::pair<std::string, std::string>, HandInSeal> SqliteStore::handInSeals(
    const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  std::map<std::pair<std::string, std::string>, HandInSeal> out;
  Stmt r(m_read->handle(),
         "SELECT database, user, code, answers FROM receipts WHERE ?1 = '' OR database = ?1");
  r.bind(1, database);
  while (r.step()) {
    HandInSeal& s = out[{r.text(0), r.text(1)}];
    s.receipt = r.text(2);
    s.answers = r.integer(3);
  }
  Stmt p(m_read->handle(),
         "SELECT database, user, COUNT(*) FROM posts_after_hand_in WHERE ?1 = '' OR database = ?1 "
         "GROUP BY database, user");
  p.bind(1, database);
  while (p.step()) out[{p.text(0), p.text(1)}].postsAfter = p.integer(2);
  return out;
}

void SqliteStore::copyIntoBlob(const SpoolFile& file, int64_t answerId) {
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
      std::string why =
          piece.empty() ? "upload file ended early" : sqlite3_errmsg(m_write->handle());
      sqlite3_blob_close(blob);
      throw StoreError(why);
    }
  }
  if (sqlite3_blob_close(blob) != SQLITE_OK) throw StoreError(sqlite3_errmsg(m_write->handle()));
}

void SqliteStore::lockAccount(const std::string& database, const std::string& user,
                              const std::string& address) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "INSERT INTO login_locks(database, user, locked_at, address) VALUES(?,?,?,?) "
         "ON CONFLICT(database, user) DO NOTHING");
  s.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, address);
  s.run();
}

bool SqliteStore::isLocked(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT 1 FROM login_locks WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  return s.step();
}

size_t SqliteStore::unlockAccounts(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "DELETE FROM login_locks WHERE (?1 = '' OR database = ?1) AND (?2 = '' OR user = ?2)");
  s.bind(1, database).bind(2, user);
  s.run();
  return static_cast<size_t>(sqlite3_changes(m_write->handle()));
}

namespace {

// The rows of a read whose ?1 is a database ('' for all), one Row made of each.
template <typename Row, typename Make>
std::vector<Row> RowsOfDatabase(sqlite3* db, const char* sql, const std::string& database,
                                Make make) {
  Stmt s(db, sql);
  s.bind(1, database);
  std::vector<Row> out;
  while (s.step()) out.push_back(make(s));
  return out;
}

}  // namespace

std::vector<LockedAccount> SqliteStore::lockedAccounts(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return RowsOfDatabase<LockedAccount>(
      m_read->handle(),
      "SELECT database, user, locked_at, address FROM login_locks "
      "WHERE ?1 = '' OR database = ?1 ORDER BY database, user",
      database, [](const Stmt& s) {
        return LockedAccount{s.text(0), s.text(1), s.text(2), s.text(3)};
      });
}

std::vector<Candidate> SqliteStore::listCandidates(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return RowsOfDatabase<Candidate>(
      m_read->handle(),
      "SELECT database, user, name, department FROM candidates "
      "WHERE ?1 = '' OR database = ?1 ORDER BY database, user",
      database, [](const Stmt& s) {
        return Candidate{s.text(0), s.text(1), "", s.text(2), s.text(3)};
      });
}

std::vector<std::pair<std::string, std::string>> SqliteStore::listPapers() {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT database, department FROM papers ORDER BY 1, 2");
  std::vector<std::pair<std::string, std::string>> out;
  while (s.step()) out.emplace_back(s.text(0), s.text(1));
  return out;
}

std::map<std::pair<std::string, std::string>, int64_t> SqliteStore::answerCounts(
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

void SqliteStore::forEachAnswer(bool history, const std::string& database,
                                const std::function<void(const StoredAnswer&)>& visit) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  const char* sql =
      history ? "SELECT a.id, a.submission_id, a.database, a.user, COALESCE(c.name, ''), "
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

int64_t SqliteStore::count(const char* sql) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), sql);
  s.step();
  return s.integer(0);
}

int64_t SqliteStore::countAnswers() { return count("SELECT COUNT(*) FROM answers"); }
int64_t SqliteStore::countSubmissions() { return count("SELECT COUNT(*) FROM submissions"); }

std::vector<SubmissionRow> SqliteStore::submissions(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return RowsOfDatabase<SubmissionRow>(
      m_read->handle(),
      "SELECT id, database, user, received_at FROM submissions "
      "WHERE ?1 = '' OR database = ?1 ORDER BY id",
      database, [](const Stmt& s) {
        return SubmissionRow{s.integer(0), s.text(1), s.text(2), s.text(3)};
      });
}

void SqliteStore::recordLogin(const std::string& database, const std::string& user,
                              const std::string& address, bool refused) {
  m_group->run([&] {
    Stmt& s = cached(m_insertLogin,
                     "INSERT INTO logins(database, user, at, address, refused) VALUES(?,?,?,?,?)");
    s.bind(1, database)
        .bind(2, user)
        .bind(3, LocalTimestamp())
        .bind(4, address)
        .bind(5, static_cast<int64_t>(refused ? 1 : 0));
    s.run();
  });
}

std::optional<HandIn> SqliteStore::handIn(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT at, how, submission_id FROM hand_ins WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  if (!s.step()) return std::nullopt;
  return HandIn{s.text(0), s.text(1), s.integer(2)};
}

void SqliteStore::upsertHandIn(const std::string& database, const std::string& user,
                               const std::string& how, int64_t submission) {
  // A repeated last batch (its reply lost, the client tried again) keeps the first time.
  Stmt s(m_write->handle(),
         "INSERT INTO hand_ins(database, user, at, how, submission_id) VALUES(?,?,?,?,?) "
         "ON CONFLICT(database, user) DO UPDATE SET submission_id=excluded.submission_id");
  s.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, how).bind(5, submission);
  s.run();
  if (how != "client") {
    Stmt e(m_write->handle(),
           "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,'handed in',?)");
    e.bind(1, LocalTimestamp()).bind(2, database).bind(3, user).bind(4, how);
    e.run();
  }
}

void SqliteStore::markHandedIn(const std::string& database, const std::string& user,
                               const std::string& how, int64_t submission) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  upsertHandIn(database, user, how, submission);
  tx.commit();
}

bool SqliteStore::reopen(const std::string& database, const std::string& user,
                         const std::string& by) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  m_write->exec("BEGIN IMMEDIATE");
  try {
    Stmt d(m_write->handle(), "DELETE FROM hand_ins WHERE database=? AND user=?");
    d.bind(1, database).bind(2, user);
    d.run();
    bool had = sqlite3_changes(m_write->handle()) > 0;
    if (had) {
      // The receipt belonged to the hand-in that is now lifted.
      Stmt r(m_write->handle(), "DELETE FROM receipts WHERE database=? AND user=?");
      r.bind(1, database).bind(2, user);
      r.run();
      Stmt e(m_write->handle(),
             "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,'reopened',?)");
      e.bind(1, LocalTimestamp()).bind(2, database).bind(3, user).bind(4, by);
      e.run();
    }
    m_write->exec("COMMIT");
    return had;
  } catch (...) {
    sqlite3_exec(m_write->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<RoomRow> SqliteStore::roomRows() {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), R"SQL(
SELECT c.database, c.user, c.name, c.department,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT MIN(at) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT MAX(at) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT address FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0
     ORDER BY id DESC LIMIT 1),
  (SELECT COUNT(*) FROM current_answers k WHERE k.database=c.database AND k.user=c.user),
  (SELECT COUNT(*) FROM submissions s WHERE s.database=c.database AND s.user=c.user),
  NULLIF(MAX(
    COALESCE((SELECT MAX(received_at) FROM submissions s
      WHERE s.database=c.database AND s.user=c.user), ''),
    COALESCE((SELECT at FROM repeated_posts p WHERE p.database=c.database AND p.user=c.user),
      '')), ''),
  h.at, h.how, h.submission_id,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=1),
  (SELECT MAX(at) FROM room_events e WHERE e.database=c.database AND e.user=c.user
     AND e.what='reopened')
FROM candidates c LEFT JOIN hand_ins h ON h.database=c.database AND h.user=c.user
ORDER BY c.database, c.department, c.user)SQL");
  std::vector<RoomRow> out;
  while (s.step()) {
    RoomRow r;
    r.database = s.text(0);
    r.user = s.text(1);
    r.name = s.text(2);
    r.department = s.text(3);
    r.logins = s.integer(4);
    r.firstLogin = s.text(5);
    r.lastLogin = s.text(6);
    r.lastAddress = s.text(7);
    r.answers = s.integer(8);
    r.batches = s.integer(9);
    r.lastAnswerAt = s.text(10);
    if (!s.isNull(11)) r.handIn = HandIn{s.text(11), s.text(12), s.integer(13)};
    r.refusedLogins = s.integer(14);
    r.reopenedAt = s.text(15);
    out.push_back(std::move(r));
  }
  return out;
}

void SqliteStore::setSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "INSERT INTO settings(key, value) VALUES(?, ?) "
         "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  s.bind(1, key).bind(2, value);
  s.run();
}

std::string SqliteStore::setting(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT value FROM settings WHERE key=?");
  s.bind(1, key);
  return s.step() ? s.text(0) : std::string();
}

void SqliteStore::importKey(const std::string& database, const std::string& department,
                            const std::string& text, const std::string& source) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt s(m_write->handle(),
         "INSERT INTO answer_keys(database, department, content, source, imported_at) "
         "VALUES(?,?,?,?,?) ON CONFLICT(database, department) DO UPDATE SET "
         "content=excluded.content, source=excluded.source, imported_at=excluded.imported_at");
  s.bind(1, database).bind(2, department).bind(3, text).bind(4, source).bind(5, LocalTimestamp());
  s.run();
}

std::optional<std::string> SqliteStore::answerKey(const std::string& database,
                                                  const std::string& department) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(), "SELECT content FROM answer_keys WHERE database=? AND department=?");
  s.bind(1, database).bind(2, department);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void SqliteStore::storeMarks(const std::vector<HandMark>& marks) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  Stmt s(m_write->handle(),
         "INSERT INTO hand_marks(database, department, user, question, mark, source, at) "
         "VALUES(?,?,?,?,?,?,?)");
  for (const HandMark& m : marks) {
    s.reset();
    s.bind(1, m.database)
        .bind(2, m.department)
        .bind(3, m.user)
        .bind(4, m.question)
        .bind(5, m.mark)
        .bind(6, m.source)
        .bind(7, m.at);
    s.run();
  }
  tx.commit();
}

std::vector<HandMark> SqliteStore::handMarks(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return RowsOfDatabase<HandMark>(
      m_read->handle(),
      "SELECT database, department, user, question, mark, source, at FROM hand_marks h "
      "WHERE (?1 = '' OR database = ?1) AND id = (SELECT MAX(id) FROM hand_marks n WHERE "
      "n.database = h.database AND n.department = h.department AND n.user = h.user AND "
      "n.question = h.question) ORDER BY database, department, user, question",
      database, [](const Stmt& s) {
        return HandMark{s.text(0), s.text(1), s.text(2), s.text(3),
                        s.text(4), s.text(5), s.text(6)};
      });
}

int64_t SqliteStore::addRoomNotice(const RoomNotice& n) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Transaction tx(*m_write);
  const std::string at = n.at.empty() ? LocalTimestamp() : n.at;
  Stmt s(m_write->handle(),
         "INSERT INTO room_notices(at, database, user, kind, minutes, text, by) "
         "VALUES(?,?,?,?,?,?,?)");
  s.bind(1, at).bind(2, n.database).bind(3, n.user).bind(4, n.kind).bind(5, n.minutes);
  s.bind(6, n.text).bind(7, n.by);
  s.run();
  const int64_t id = sqlite3_last_insert_rowid(m_write->handle());
  Stmt e(m_write->handle(),
         "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,?,?)");
  e.bind(1, at).bind(2, n.database).bind(3, n.user).bind(4, NoticeEventText(n)).bind(5, n.by);
  e.run();
  tx.commit();
  return id;
}

std::vector<RoomNotice> SqliteStore::roomNotices(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT id, at, database, user, kind, minutes, text, by FROM room_notices "
         "WHERE ?1 = '' OR database = ?1 ORDER BY id");
  s.bind(1, database);
  std::vector<RoomNotice> out;
  while (s.step())
    out.push_back(RoomNotice{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5),
                             s.text(6), s.text(7)});
  return out;
}

void SqliteStore::recordRoomEvent(const RoomEvent& ev) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  Stmt e(m_write->handle(),
         "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,?,?)");
  e.bind(1, ev.at.empty() ? LocalTimestamp() : ev.at).bind(2, ev.database).bind(3, ev.user);
  e.bind(4, ev.what).bind(5, ev.by);
  e.run();
}

std::vector<RoomEvent> SqliteStore::roomEvents(const std::string& database) {
  std::lock_guard<std::mutex> lock(m_readMutex);
  Stmt s(m_read->handle(),
         "SELECT at, database, user, what, by FROM room_events WHERE ?1 = '' OR database = ?1 "
         "ORDER BY id");
  s.bind(1, database);
  std::vector<RoomEvent> out;
  while (s.step()) out.push_back(RoomEvent{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
  return out;
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

}  // namespace examserver
