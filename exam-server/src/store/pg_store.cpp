// PostgreSQL storage through libpq: the same tables as the SQLite file, shared by every server
// that points at the database. Each call runs on a connection of a small pool; each writing
// call is one transaction, so a batch is stored whole wherever it lands or not at all.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "room_notices.h"
#include "store/hand_in_seal.h"
#include "store/pg_connect.h"
#include "store/pg_run.h"
#include "store/schema.h"
#include "store/store.h"
#include "test_hooks.h"
#include "util/stored_digest.h"

namespace examserver {
namespace {

// Any number held by the advisory lock that serialises creating and upgrading the tables.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7265786164)";

using pg::Param;
using pg::PgError;
using pg::Result;
using pg::Run;
using pg::RunScript;

// The rows of a query whose $1 is a database ('' for all), one Row made of each.
template <typename Row, typename Make>
std::vector<Row> RowsOfDatabase(PGconn* conn, const char* sql, const std::string& database,
                                Make make) {
  Result r = Run(conn, sql, {database});
  std::vector<Row> out;
  for (int i = 0; i < r.rows(); ++i) out.push_back(make(r, i));
  return out;
}

// The candidate's current answer of a document ($1 database, $2 user, $3 doc_no) for a record
// of $4 bytes: its kind, size and file name, and its bytes only when the sizes agree, so that
// an attachment sent anew with other bytes is not read whole for nothing.
constexpr const char* kCurrentAnswer =
    "WITH cur AS (SELECT a.id, a.kind, a.answer, "
    "COALESCE(a.file_name, ''::bytea) AS name, (octet_length(a.answer) + "
    "COALESCE((SELECT SUM(octet_length(p.bytes)) FROM answer_pieces p "
    "WHERE p.answer_id = a.id), 0))::bigint AS size FROM current_answers k "
    "JOIN answers a ON a.id = k.answer_id "
    "WHERE k.database=$1 AND k.\"user\"=$2 AND k.doc_no=$3) "
    "SELECT kind, size, name, CASE WHEN size = $4::bigint THEN answer || "
    "COALESCE((SELECT string_agg(p.bytes, ''::bytea ORDER BY p.seq) "
    "FROM answer_pieces p WHERE p.answer_id = cur.id), ''::bytea) "
    "ELSE ''::bytea END FROM cur";

int64_t RecordSize(const AnswerRecord& r) {
  return static_cast<int64_t>(r.spool ? r.spool->size() : uint64_t{r.answer.size()});
}

// Whether kCurrentAnswer's result is the record's answer, byte for byte.
bool MatchesCurrent(const AnswerRecord& r, const Result& a) {
  return a.rows() > 0 && a.integer(0, 1) == RecordSize(r) &&
         SameAsStored(r, a.bytes(0, 0), a.bytes(0, 3), a.bytes(0, 2));
}

// The records of a batch as the arrays the answers' statement unnests: records without an
// answer are left out, the others keep their place in the batch (seq, from 1). A spooled
// answer's bytes follow in pieces.
struct BatchArrays {
  BatchArrays(const std::vector<AnswerRecord>& records, size_t from, size_t to) {
    static const std::string kEmpty;
    for (size_t k = from; k < to; ++k) {
      const AnswerRecord& r = records[k];
      if (r.kind == AnswerRecord::Kind::None) continue;
      seq.add(static_cast<int64_t>(k + 1));
      docNo.add(r.c3);
      department.add(r.c6);
      kind.add(std::string(KindName(r.kind)));
      answer.add(r.spool ? kEmpty : r.answer);
      if (r.kind == AnswerRecord::Kind::File)
        fileName.add(r.fileName);
      else
        fileName.addNull();
    }
  }
  pg::Array seq{pg::Array::Int8}, docNo{pg::Array::Bytea}, department{pg::Array::Bytea},
      kind{pg::Array::Text}, answer{pg::Array::Bytea}, fileName{pg::Array::Bytea};
};

// Where the chunk of records that starts at from ends: a few MB of answers at most (at least
// one record), so that a large form post is not copied whole into one statement.
size_t ChunkEnd(const std::vector<AnswerRecord>& records, size_t from) {
  constexpr size_t kChunkBytes = 4 << 20;
  size_t bytes = 0, to = from;
  while (to < records.size()) {
    const AnswerRecord& r = records[to];
    bytes += r.c3.size() + r.c6.size() + r.fileName.size() + (r.spool ? 0 : r.answer.size());
    if (bytes > kChunkBytes && to > from) break;
    ++to;
  }
  return to;
}

// The answers of a chunk and their places among the current answers, for a statement whose $1
// and $2 are the database and user, s its submission, and $p.. $p+5 the arrays of BatchArrays.
// A document number twice in a chunk: the later record is the current answer.
std::string AnswersOfChunk(int p) {
  auto n = [p](int k) { return "$" + std::to_string(p + k); };
  return "r AS (SELECT * FROM unnest(" + n(0) + "::bigint[], " + n(1) + "::bytea[], " + n(2) +
         "::bytea[], " + n(3) + "::text[], " + n(4) + "::bytea[], " + n(5) +
         "::bytea[]) AS r(seq, doc_no, department, kind, answer, file_name)), "
         "a AS (INSERT INTO answers(submission_id, seq, database, \"user\", doc_no, department, "
         "kind, answer, file_name) SELECT s.id, r.seq, $1::text, $2::text, r.doc_no, "
         "r.department, r.kind, r.answer, r.file_name FROM s, r ORDER BY r.seq "
         "RETURNING id, seq, doc_no), "
         "k AS (INSERT INTO current_answers(database, \"user\", doc_no, answer_id) "
         "SELECT DISTINCT ON (doc_no) $1::text, $2::text, doc_no, id FROM a "
         "ORDER BY doc_no, seq DESC ON CONFLICT(database, \"user\", doc_no) "
         "DO UPDATE SET answer_id=excluded.answer_id) "
         "SELECT s.id, a.id, a.seq FROM s LEFT JOIN a ON true";
}

// The first chunk makes the submission and notes the batch's digest for the hand-in:
// $1 database, $2 user, $3 received_at, $4 transport, $5 records, $6 body bytes, $7 digest.
const std::string& FirstChunkSql() {
  static const std::string sql =
      "WITH s AS (INSERT INTO submissions(database, \"user\", received_at, transport, records, "
      "body_bytes) VALUES($1,$2,$3,$4,$5,$6) RETURNING id), "
      "h AS (INSERT INTO hand_in_batches(database, \"user\", submission_id, digest) "
      "SELECT $1, $2, id, $7 FROM s), " +
      AnswersOfChunk(8);
  return sql;
}

// A further chunk of the same submission, $3.
const std::string& LaterChunkSql() {
  static const std::string sql = "WITH s AS (SELECT $3::bigint AS id), " + AnswersOfChunk(4);
  return sql;
}

// A few connections, opened as needed and shared by the server's threads.
class Pool {
 public:
  Pool(std::string uri, size_t max, bool readOnly)
      : m_uri(std::move(uri)), m_max(max), m_readOnly(readOnly) {}
  ~Pool() {
    for (PGconn* c : m_idle) PQfinish(c);
  }

  PGconn* take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_free.wait(lock, [&] { return !m_idle.empty() || m_open < m_max; });
    if (!m_idle.empty()) {
      PGconn* c = m_idle.back();
      m_idle.pop_back();
      if (PQstatus(c) == CONNECTION_OK) return c;
      PQfinish(c);
      --m_open;
    }
    ++m_open;
    lock.unlock();
    PGconn* c = ConnectPostgres(m_uri);
    if (PQstatus(c) == CONNECTION_OK && m_readOnly) {
      // What only reads cannot write by mistake, not even the tables' creation.
      pg::StartReadOnlySession(c);
    }
    if (PQstatus(c) != CONNECTION_OK) {
      std::string why = c ? PQerrorMessage(c) : "out of memory";
      PQfinish(c);
      give(nullptr);
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      throw PgError("cannot connect to PostgreSQL " + DisplayLocation(m_uri) + ": " + why, "",
                    true);
    }
    PQsetClientEncoding(c, "UTF8");
    pg::RememberStatements(c);
    // The server's notices ("already exists, skipping") are not for the request log.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
  }

  // A broken connection (or none) is closed and leaves room for a new one.
  void give(PGconn* c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (c && PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
      m_idle.push_back(c);
    } else {
      if (c) PQfinish(c);
      --m_open;
    }
    m_free.notify_one();
  }

 private:
  std::string m_uri;
  size_t m_max;
  bool m_readOnly;
  std::mutex m_mutex;
  std::condition_variable m_free;
  std::vector<PGconn*> m_idle;
  size_t m_open = 0;
};

class Lease {
 public:
  explicit Lease(Pool& pool) : m_pool(pool), m_conn(pool.take()) {}
  ~Lease() {
    if (m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE && PQstatus(m_conn) == CONNECTION_OK)
      PQclear(PQexec(m_conn, "ROLLBACK"));
    m_pool.give(m_conn);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PGconn* get() const { return m_conn; }

 private:
  Pool& m_pool;
  PGconn* m_conn;
};

bool Retryable(const PgError& e) {
  // Deadlock or serialisation failure: the transaction was rolled back whole and may run again.
  return e.sqlState == "40P01" || e.sqlState == "40001";
}

class PostgresStore : public Store {
 public:
  // Connections per front end: with 8, the serving threads of one busy front end queued for a
  // connection (one front end lagged where two with 8 each did not); 16 leave four front ends
  // and the administration commands within PostgreSQL's default of 100 connections.
  static constexpr size_t kConnections = 16;

  PostgresStore(const std::string& uri, bool readOnly)
      : m_uri(uri), m_pool(uri, kConnections, readOnly) {
    if (readOnly) {
      checkTablesReadable();
    } else {
      refuseStandby();
      createOrUpgrade();
    }
  }
  using Store::storeBatch;

  std::string location() const override { return m_uri; }

  std::optional<Candidate> findCandidate(const std::string& database,
                                         const std::string& user) override {
    Lease l(m_pool);
    Result r = Run(l.get(),
                   "SELECT password_hash, name, department FROM candidates "
                   "WHERE database=$1 AND \"user\"=$2",
                   {database, user});
    if (r.rows() == 0) return std::nullopt;
    return Candidate{database, user, r.bytes(0, 0), r.bytes(0, 1), r.bytes(0, 2)};
  }

  std::optional<Account> findAccount(const std::string& database,
                                     const std::string& user) override {
    Lease l(m_pool);
    Result r =
        Run(l.get(),
            "SELECT c.password_hash, c.name, c.department, EXISTS(SELECT 1 FROM login_locks k "
            "WHERE k.database=c.database AND k.\"user\"=c.\"user\")::int FROM candidates c "
            "WHERE c.database=$1 AND c.\"user\"=$2",
            {database, user});
    if (r.rows() == 0) return std::nullopt;
    return Account{Candidate{database, user, r.bytes(0, 0), r.bytes(0, 1), r.bytes(0, 2)},
                   r.integer(0, 3) != 0};
  }

  bool databaseExists(const std::string& database) override {
    // EXISTS stops at the first row; a UNION would gather every candidate of the database first.
    Lease l(m_pool);
    Result r = Run(l.get(),
                   "SELECT 1 WHERE EXISTS(SELECT 1 FROM candidates WHERE database=$1) OR "
                   "EXISTS(SELECT 1 FROM papers WHERE database=$1)",
                   {database});
    return r.rows() > 0;
  }

  std::optional<std::string> paper(const std::string& database,
                                   const std::string& department) override {
    Lease l(m_pool);
    Result r = Run(l.get(), "SELECT content FROM papers WHERE database=$1 AND department=$2",
                   {database, department});
    if (r.rows() == 0) return std::nullopt;
    return r.bytes(0, 0);
  }

  void importCandidates(const std::vector<Candidate>& candidates) override {
    transaction([&](PGconn* c) {
      for (const Candidate& k : candidates)
        Run(c,
            "INSERT INTO candidates(database, \"user\", password_hash, name, department) "
            "VALUES($1,$2,$3,$4,$5) ON CONFLICT(database, \"user\") DO UPDATE SET "
            "password_hash=excluded.password_hash, name=excluded.name, "
            "department=excluded.department",
            {k.database, k.user, k.passwordHash, k.name, k.department});
    });
  }

  void importPaper(const std::string& database, const std::string& department,
                   const std::string& content, const std::string& source) override {
    std::string now = LocalTimestamp();
    transaction([&](PGconn* c) {
      Run(c,
          "INSERT INTO papers(database, department, content, source, imported_at) "
          "VALUES($1,$2,$3,$4,$5) ON CONFLICT(database, department) DO UPDATE SET "
          "content=excluded.content, source=excluded.source, imported_at=excluded.imported_at",
          {database, department, Param::bytes(content), source, now});
    });
  }

  int64_t storeBatch(const std::string& database, const std::string& user,
                     const std::string& transport, const std::vector<AnswerRecord>& records,
                     int64_t bodyBytes, bool handIn, BatchSeal& seal) override {
    int64_t stored = 0;
    for (const AnswerRecord& r : records)
      if (r.kind != AnswerRecord::Kind::None) ++stored;
    int64_t submissionId = 0;
    transaction([&](PGconn* c) {
      submissionId = 0;
      seal.outcome = BatchSeal::Outcome::Stored;
      const FirstLook look = lockAndLook(c, database, user, records);
      if (look.handedInAt) {
        guardHandIn(c, database, user, records, handIn, *look.handedInAt, seal);
        return;
      }
      if (look.firstSame && repeatsCurrent(c, database, user, records, handIn, seal)) return;
      submissionId = insertBatch(c, BatchHead{database, user, transport, stored, bodyBytes},
                                 records, seal.digest);
      if (handIn) {
        upsertHandIn(c, database, user, "client", submissionId);
        sealHandIn(c, database, user, submissionId, seal);
      }
    });
    return submissionId;
  }

  std::map<std::pair<std::string, std::string>, HandInSeal> handInSeals(
      const std::string& database) override {
    Lease l(m_pool);
    std::map<std::pair<std::string, std::string>, HandInSeal> out;
    Result r = Run(l.get(),
                   "SELECT database, \"user\", code, answers FROM receipts "
                   "WHERE $1 = '' OR database = $1",
                   {database});
    for (int i = 0; i < r.rows(); ++i) {
      HandInSeal& s = out[{r.bytes(i, 0), r.bytes(i, 1)}];
      s.receipt = r.bytes(i, 2);
      s.answers = r.integer(i, 3);
    }
    Result p = Run(l.get(),
                   "SELECT database, \"user\", COUNT(*) FROM posts_after_hand_in "
                   "WHERE $1 = '' OR database = $1 GROUP BY database, \"user\"",
                   {database});
    for (int i = 0; i < p.rows(); ++i)
      out[{p.bytes(i, 0), p.bytes(i, 1)}].postsAfter = p.integer(i, 2);
    return out;
  }

  void lockAccount(const std::string& database, const std::string& user,
                   const std::string& address) override {
    Lease l(m_pool);
    Run(l.get(),
        "INSERT INTO login_locks(database, \"user\", locked_at, address) VALUES($1,$2,$3,$4) "
        "ON CONFLICT(database, \"user\") DO NOTHING",
        {database, user, LocalTimestamp(), address});
  }

  bool isLocked(const std::string& database, const std::string& user) override {
    Lease l(m_pool);
    return Run(l.get(), "SELECT 1 FROM login_locks WHERE database=$1 AND \"user\"=$2",
               {database, user})
               .rows() > 0;
  }

  size_t unlockAccounts(const std::string& database, const std::string& user) override {
    Lease l(m_pool);
    Result r = Run(l.get(),
                   "DELETE FROM login_locks WHERE ($1 = '' OR database = $1) AND "
                   "($2 = '' OR \"user\" = $2)",
                   {database, user});
    return static_cast<size_t>(r.affected());
  }

  std::vector<LockedAccount> lockedAccounts(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<LockedAccount>(
        l.get(),
        "SELECT database, \"user\", locked_at, address FROM login_locks "
        "WHERE $1 = '' OR database = $1 ORDER BY database, \"user\"",
        database, [](const Result& r, int i) {
          return LockedAccount{r.bytes(i, 0), r.bytes(i, 1), r.bytes(i, 2), r.bytes(i, 3)};
        });
  }

  std::vector<Candidate> listCandidates(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<Candidate>(
        l.get(),
        "SELECT database, \"user\", name, department FROM candidates "
        "WHERE $1 = '' OR database = $1 ORDER BY database, \"user\"",
        database, [](const Result& r, int i) {
          return Candidate{r.bytes(i, 0), r.bytes(i, 1), "", r.bytes(i, 2), r.bytes(i, 3)};
        });
  }

  std::vector<std::pair<std::string, std::string>> listPapers() override {
    Lease l(m_pool);
    Result r = Run(l.get(), "SELECT database, department FROM papers ORDER BY 1, 2");
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.bytes(i, 0), r.bytes(i, 1));
    return out;
  }

  void forEachAnswer(bool history, const std::string& database,
                     const std::function<void(const StoredAnswer&)>& visit) override {
    Lease l(m_pool);
    const char* sql =
        history
            ? "SELECT a.id, a.submission_id, a.database, a.\"user\", COALESCE(c.name, ''), "
              "s.received_at, s.transport, a.doc_no, a.department, a.kind, a.file_name, "
              "EXISTS(SELECT 1 FROM current_answers k WHERE k.answer_id = a.id) "
              "FROM answers a JOIN submissions s ON s.id = a.submission_id "
              "LEFT JOIN candidates c ON c.database = a.database AND c.\"user\" = a.\"user\" "
              "WHERE $1 = '' OR a.database = $1 ORDER BY a.database, a.\"user\", a.doc_no, a.id"
            : "SELECT a.id, a.submission_id, a.database, a.\"user\", COALESCE(c.name, ''), "
              "s.received_at, s.transport, a.doc_no, a.department, a.kind, a.file_name, true "
              "FROM current_answers k JOIN answers a ON a.id = k.answer_id "
              "JOIN submissions s ON s.id = a.submission_id "
              "LEFT JOIN candidates c ON c.database = a.database AND c.\"user\" = a.\"user\" "
              "WHERE $1 = '' OR a.database = $1 ORDER BY a.database, a.\"user\", a.doc_no, a.id";
    // One snapshot for the list and the answers behind it; the answers, attachments among
    // them, come one by one.
    Run(l.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    Result r = Run(l.get(), sql, {database});
    for (int i = 0; i < r.rows(); ++i) {
      StoredAnswer a;
      a.answerId = r.integer(i, 0);
      a.submissionId = r.integer(i, 1);
      a.database = r.bytes(i, 2);
      a.user = r.bytes(i, 3);
      a.name = r.bytes(i, 4);
      a.receivedAt = r.bytes(i, 5);
      a.transport = r.bytes(i, 6);
      a.docNo = r.bytes(i, 7);
      a.department = r.bytes(i, 8);
      a.kind = r.bytes(i, 9);
      a.fileName = r.bytes(i, 10);
      a.current = r.integer(i, 11) != 0;
      std::string id = std::to_string(a.answerId);
      Result body = Run(l.get(),
                        "SELECT a.answer || COALESCE((SELECT string_agg(p.bytes, ''::bytea "
                        "ORDER BY p.seq) FROM answer_pieces p WHERE p.answer_id = a.id), "
                        "''::bytea) FROM answers a WHERE a.id = $1",
                        {id});
      if (body.rows() > 0) a.answer = body.bytes(0, 0);
      visit(a);
    }
    Run(l.get(), "COMMIT");
  }

  std::map<std::pair<std::string, std::string>, int64_t> answerCounts(
      const std::string& database) override {
    Lease l(m_pool);
    Result r = Run(l.get(),
                   "SELECT database, \"user\", COUNT(*) FROM current_answers "
                   "WHERE $1 = '' OR database = $1 GROUP BY database, \"user\"",
                   {database});
    std::map<std::pair<std::string, std::string>, int64_t> out;
    for (int i = 0; i < r.rows(); ++i) out[{r.bytes(i, 0), r.bytes(i, 1)}] = r.integer(i, 2);
    return out;
  }

  int64_t countAnswers() override { return count("SELECT COUNT(*) FROM answers"); }
  int64_t countSubmissions() override { return count("SELECT COUNT(*) FROM submissions"); }

  std::vector<SubmissionRow> submissions(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<SubmissionRow>(
        l.get(),
        "SELECT id, database, \"user\", received_at FROM submissions "
        "WHERE $1 = '' OR database = $1 ORDER BY id",
        database, [](const Result& r, int i) {
          return SubmissionRow{r.integer(i, 0), r.bytes(i, 1), r.bytes(i, 2), r.bytes(i, 3)};
        });
  }

  void recordLogin(const std::string& database, const std::string& user, const std::string& address,
                   bool refused) override {
    Lease l(m_pool);
    Run(l.get(),
        "INSERT INTO logins(database, \"user\", at, address, refused) VALUES($1,$2,$3,$4,$5)",
        {database, user, LocalTimestamp(), address, refused ? "1" : "0"});
  }

  std::optional<HandIn> handIn(const std::string& database, const std::string& user) override {
    Lease l(m_pool);
    Result r = Run(l.get(),
                   "SELECT at, how, submission_id FROM hand_ins WHERE database=$1 AND \"user\"=$2",
                   {database, user});
    if (r.rows() == 0) return std::nullopt;
    return HandIn{r.bytes(0, 0), r.bytes(0, 1), r.integer(0, 2)};
  }

  void markHandedIn(const std::string& database, const std::string& user, const std::string& how,
                    int64_t submission) override {
    transaction([&](PGconn* c) { upsertHandIn(c, database, user, how, submission); });
  }

  bool reopen(const std::string& database, const std::string& user,
              const std::string& by) override {
    bool had = false;
    std::string now = LocalTimestamp();
    transaction([&](PGconn* c) {
      had = Run(c, "DELETE FROM hand_ins WHERE database=$1 AND \"user\"=$2", {database, user})
                .affected() > 0;
      // The receipt belonged to the hand-in that is now lifted.
      if (had) Run(c, "DELETE FROM receipts WHERE database=$1 AND \"user\"=$2", {database, user});
      if (had)
        Run(c,
            "INSERT INTO room_events(at, database, \"user\", what, \"by\") "
            "VALUES($1,$2,$3,'reopened',$4)",
            {now, database, user, by});
    });
    return had;
  }

  std::vector<RoomRow> roomRows() override {
    Lease l(m_pool);
    Result r = Run(l.get(), R"SQL(
SELECT c.database, c."user", c.name, c.department,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l."user"=c."user" AND l.refused=0),
  (SELECT MIN(at) FROM logins l WHERE l.database=c.database AND l."user"=c."user" AND l.refused=0),
  (SELECT MAX(at) FROM logins l WHERE l.database=c.database AND l."user"=c."user" AND l.refused=0),
  (SELECT address FROM logins l WHERE l.database=c.database AND l."user"=c."user" AND l.refused=0
     ORDER BY id DESC LIMIT 1),
  (SELECT COUNT(*) FROM current_answers k WHERE k.database=c.database AND k."user"=c."user"),
  (SELECT COUNT(*) FROM submissions s WHERE s.database=c.database AND s."user"=c."user"),
  GREATEST(
    (SELECT MAX(received_at) FROM submissions s WHERE s.database=c.database AND s."user"=c."user"),
    (SELECT at FROM repeated_posts p WHERE p.database=c.database AND p."user"=c."user")),
  h.at, h.how, h.submission_id,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l."user"=c."user" AND l.refused=1),
  (SELECT MAX(at) FROM room_events e WHERE e.database=c.database AND e."user"=c."user"
     AND e.what='reopened')
FROM candidates c LEFT JOIN hand_ins h ON h.database=c.database AND h."user"=c."user"
ORDER BY c.database, c.department, c."user")SQL");
    std::vector<RoomRow> out;
    for (int i = 0; i < r.rows(); ++i) {
      RoomRow w;
      w.database = r.bytes(i, 0);
      w.user = r.bytes(i, 1);
      w.name = r.bytes(i, 2);
      w.department = r.bytes(i, 3);
      w.logins = r.integer(i, 4);
      w.firstLogin = r.bytes(i, 5);
      w.lastLogin = r.bytes(i, 6);
      w.lastAddress = r.bytes(i, 7);
      w.answers = r.integer(i, 8);
      w.batches = r.integer(i, 9);
      w.lastAnswerAt = r.bytes(i, 10);
      if (!r.isNull(i, 11)) w.handIn = HandIn{r.bytes(i, 11), r.bytes(i, 12), r.integer(i, 13)};
      w.refusedLogins = r.integer(i, 14);
      w.reopenedAt = r.bytes(i, 15);
      out.push_back(std::move(w));
    }
    return out;
  }

  void setSetting(const std::string& key, const std::string& value) override {
    Lease l(m_pool);
    Run(l.get(),
        "INSERT INTO settings(key, value) VALUES($1, $2) "
        "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        {key, value});
  }

  std::string setting(const std::string& key) override {
    Lease l(m_pool);
    Result r = Run(l.get(), "SELECT value FROM settings WHERE key=$1", {key});
    return r.rows() > 0 ? r.bytes(0, 0) : std::string();
  }

  void importKey(const std::string& database, const std::string& department,
                 const std::string& text, const std::string& source) override {
    std::string now = LocalTimestamp();
    transaction([&](PGconn* c) {
      Run(c,
          "INSERT INTO answer_keys(database, department, content, source, imported_at) "
          "VALUES($1,$2,$3,$4,$5) ON CONFLICT(database, department) DO UPDATE SET "
          "content=excluded.content, source=excluded.source, imported_at=excluded.imported_at",
          {database, department, text, source, now});
    });
  }

  std::optional<std::string> answerKey(const std::string& database,
                                       const std::string& department) override {
    Lease l(m_pool);
    Result r = Run(l.get(), "SELECT content FROM answer_keys WHERE database=$1 AND department=$2",
                   {database, department});
    if (r.rows() == 0) return std::nullopt;
    return r.bytes(0, 0);
  }

  void storeMarks(const std::vector<HandMark>& marks) override {
    transaction([&](PGconn* c) {
      for (const HandMark& m : marks)
        Run(c,
            "INSERT INTO hand_marks(database, department, \"user\", question, mark, source, at) "
            "VALUES($1,$2,$3,$4,$5,$6,$7)",
            {m.database, m.department, m.user, m.question, m.mark, m.source, m.at});
    });
  }

  std::vector<HandMark> handMarks(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<HandMark>(
        l.get(),
        "SELECT DISTINCT ON (database, department, \"user\", question) database, department, "
        "\"user\", question, mark, source, at FROM hand_marks WHERE $1 = '' OR database = $1 "
        "ORDER BY database, department, \"user\", question, id DESC",
        database, [](const Result& r, int i) {
          return HandMark{r.bytes(i, 0), r.bytes(i, 1), r.bytes(i, 2), r.bytes(i, 3),
                          r.bytes(i, 4), r.bytes(i, 5), r.bytes(i, 6)};
        });
  }

  int64_t addRoomNotice(const RoomNotice& n) override {
    const std::string at = n.at.empty() ? LocalTimestamp() : n.at;
    const std::string minutes = std::to_string(n.minutes);
    int64_t id = 0;
    transaction([&](PGconn* c) {
      Result r =
          Run(c,
              "INSERT INTO room_notices(at, database, \"user\", kind, minutes, text, \"by\") "
              "VALUES($1,$2,$3,$4,$5,$6,$7) RETURNING id",
              {at, n.database, n.user, n.kind, minutes, n.text, n.by});
      id = r.integer(0, 0);
      Run(c, "INSERT INTO room_events(at, database, \"user\", what, \"by\") VALUES($1,$2,$3,$4,$5)",
          {at, n.database, n.user, NoticeEventText(n), n.by});
    });
    return id;
  }

  std::vector<RoomNotice> roomNotices(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<RoomNotice>(
        l.get(),
        "SELECT id, at, database, \"user\", kind, minutes, text, \"by\" FROM room_notices "
        "WHERE $1 = '' OR database = $1 ORDER BY id",
        database, [](const Result& r, int i) {
          return RoomNotice{r.integer(i, 0), r.bytes(i, 1),   r.bytes(i, 2), r.bytes(i, 3),
                            r.bytes(i, 4),   r.integer(i, 5), r.bytes(i, 6), r.bytes(i, 7)};
        });
  }

  void recordRoomEvent(const RoomEvent& ev) override {
    Lease l(m_pool);
    Run(l.get(),
        "INSERT INTO room_events(at, database, \"user\", what, \"by\") VALUES($1,$2,$3,$4,$5)",
        {ev.at.empty() ? LocalTimestamp() : ev.at, ev.database, ev.user, ev.what, ev.by});
  }

  std::vector<RoomEvent> roomEvents(const std::string& database) override {
    Lease l(m_pool);
    return RowsOfDatabase<RoomEvent>(l.get(),
                                     "SELECT at, database, \"user\", what, \"by\" FROM room_events "
                                     "WHERE $1 = '' OR database = $1 ORDER BY id",
                                     database, [](const Result& r, int i) {
                                       return RoomEvent{r.bytes(i, 0), r.bytes(i, 1), r.bytes(i, 2),
                                                        r.bytes(i, 3), r.bytes(i, 4)};
                                     });
  }

 private:
  // Runs body in one transaction. A deadlock or serialisation failure runs it again; so does a
  // connection lost before the commit was sent (nothing of it can have been kept then). After
  // the commit was sent the outcome is unknown and the error goes to the caller.
  void transaction(const std::function<void(PGconn*)>& body) {
    for (int attempt = 1;; ++attempt) {
      bool committing = false;
      try {
        Lease l(m_pool);
        Run(l.get(), "BEGIN");
        body(l.get());
        committing = true;
        Run(l.get(), "COMMIT");
        return;
      } catch (const PgError& e) {
        bool again = Retryable(e) || (e.connectionBroken && !committing);
        if (!again || attempt >= 3) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
      }
    }
  }

  struct BatchHead {
    const std::string &database, &user, &transport;
    int64_t stored, bodyBytes;
  };

  // The batch's submission, its answers, their places among the current answers and its digest
  // among the hand-in's, in one statement per chunk of records (one for any usual batch);
  // returns the submission. The answers are numbered in the order of their records.
  int64_t insertBatch(PGconn* c, const BatchHead& b, const std::vector<AnswerRecord>& records,
                      const std::string& digest) {
    int64_t submission = 0;
    size_t from = 0;
    do {
      const size_t to = ChunkEnd(records, from);
      BatchArrays arrays(records, from, to);
      std::string n1, n2, n3;
      Result r = submission == 0
                     ? Run(c, FirstChunkSql().c_str(),
                           {b.database, b.user, LocalTimestamp(), b.transport,
                            Param::number(b.stored, n1), Param::number(b.bodyBytes, n2), digest,
                            arrays.seq.param(), arrays.docNo.param(), arrays.department.param(),
                            arrays.kind.param(), arrays.answer.param(), arrays.fileName.param()})
                     : Run(c, LaterChunkSql().c_str(),
                           {b.database, b.user, Param::number(submission, n3), arrays.seq.param(),
                            arrays.docNo.param(), arrays.department.param(), arrays.kind.param(),
                            arrays.answer.param(), arrays.fileName.param()});
      submission = r.integer(0, 0);
      std::map<int64_t, int64_t> idOfSeq;
      for (int i = 0; i < r.rows(); ++i)
        if (!r.isNull(i, 1)) idOfSeq[r.integer(i, 2)] = r.integer(i, 1);
      for (size_t k = from; k < to; ++k) {
        const AnswerRecord& rec = records[k];
        if (rec.kind == AnswerRecord::Kind::None) continue;
        if (rec.spool) copyPieces(c, *rec.spool, idOfSeq.at(static_cast<int64_t>(k + 1)));
        StoreFaultPoint(k + 1, records.size());
      }
      from = to;
    } while (from < records.size());
    return submission;
  }

  void upsertHandIn(PGconn* c, const std::string& database, const std::string& user,
                    const std::string& how, int64_t submission) {
    std::string n, now = LocalTimestamp();
    // A repeated last batch (its reply lost, the client tried again) keeps the first time.
    Run(c,
        "INSERT INTO hand_ins(database, \"user\", at, how, submission_id) VALUES($1,$2,$3,$4,$5) "
        "ON CONFLICT(database, \"user\") DO UPDATE SET submission_id=excluded.submission_id",
        {database, user, now, how, Param::number(submission, n)});
    if (how != "client")
      Run(c,
          "INSERT INTO room_events(at, database, \"user\", what, \"by\") "
          "VALUES($1,$2,$3,'handed in',$4)",
          {now, database, user, how});
  }

  struct FirstLook {
    std::optional<std::string> handedInAt;  // when the candidate handed in, if he has
    bool firstSame = false;                 // the batch's first answer repeats the current one
  };

  // The candidate's lock (the batches of one candidate one after the other, whichever server
  // takes them), then whether he has handed in and whether the batch's first answer repeats
  // his current one, in one round trip: each look runs once the lock is held. A batch whose
  // first answer is new is stored without any further look.
  FirstLook lockAndLook(PGconn* c, const std::string& database, const std::string& user,
                        const std::vector<AnswerRecord>& records) {
    static constexpr const char* kLock = "SELECT pg_advisory_xact_lock(hashtext($1), hashtext($2))";
    static constexpr const char* kHandedIn =
        "SELECT at FROM hand_ins WHERE database=$1 AND \"user\"=$2";
    const auto effective = EffectiveRecords(records);
    FirstLook look;
    std::vector<Result> r;
    if (effective.empty()) {
      r = pg::RunPipeline(c, {{kLock, {database, user}}, {kHandedIn, {database, user}}});
    } else {
      const AnswerRecord& first = *effective.front();
      std::string n;
      r = pg::RunPipeline(
          c, {{kLock, {database, user}},
              {kHandedIn, {database, user}},
              {kCurrentAnswer,
               {database, user, Param::bytes(first.c3), Param::number(RecordSize(first), n)}}});
      look.firstSame = MatchesCurrent(first, r[2]);
    }
    if (r[1].rows() > 0) look.handedInAt = r[1].bytes(0, 0);
    return look;
  }

  // The candidate has handed in: the seal says what became of the batch, and only the refusal
  // is recorded.
  void guardHandIn(PGconn* c, const std::string& database, const std::string& user,
                   const std::vector<AnswerRecord>& records, bool handIn,
                   const std::string& handedInAt, BatchSeal& seal) {
    seal.handedInAt = handedInAt;
    if (sameAsCurrent(c, database, user, records)) {
      seal.outcome = BatchSeal::Outcome::Unchanged;
      Result r = Run(c, "SELECT code, answers FROM receipts WHERE database=$1 AND \"user\"=$2",
                     {database, user});
      if (handIn && r.rows() > 0) {
        seal.receipt = r.bytes(0, 0);
        seal.answers = r.integer(0, 1);
      }
      return;
    }
    seal.outcome = BatchSeal::Outcome::Refused;
    std::string n;
    Run(c, "INSERT INTO posts_after_hand_in(database, \"user\", at, records) VALUES($1,$2,$3,$4)",
        {database, user, LocalTimestamp(), Param::number(static_cast<int64_t>(records.size()), n)});
  }

  bool sameAsCurrent(PGconn* c, const std::string& database, const std::string& user,
                     const std::vector<AnswerRecord>& records) {
    // Record by record, up to the first that differs.
    for (const AnswerRecord* r : EffectiveRecords(records)) {
      std::string n;
      Result a = Run(c, kCurrentAnswer,
                     {database, user, Param::bytes(r->c3), Param::number(RecordSize(*r), n)});
      if (!MatchesCurrent(*r, a)) return false;
    }
    return true;
  }

  // True when every record of the batch is the candidate's current answer (a batch sent
  // again): nothing is stored but the post's time, and a hand-in it ends is marked and sealed
  // on the batch that holds the newest of those answers.
  bool repeatsCurrent(PGconn* c, const std::string& database, const std::string& user,
                      const std::vector<AnswerRecord>& records, bool handIn, BatchSeal& seal) {
    if (EffectiveRecords(records).empty() || !sameAsCurrent(c, database, user, records))
      return false;
    seal.outcome = BatchSeal::Outcome::Unchanged;
    Run(c,
        "INSERT INTO repeated_posts(database, \"user\", at, posts) VALUES($1,$2,$3,1) "
        "ON CONFLICT(database, \"user\") DO UPDATE SET at=excluded.at, "
        "posts=repeated_posts.posts+1",
        {database, user, LocalTimestamp()});
    if (!handIn) return true;
    const int64_t holding =
        Run(c,
            "SELECT MAX(a.submission_id) FROM current_answers k JOIN answers a ON a.id = "
            "k.answer_id WHERE k.database=$1 AND k.\"user\"=$2",
            {database, user})
            .integer(0, 0);
    // The receipt is never made of nothing: the batch counts once among the hand-in's batches.
    std::string n;
    Run(c,
        "INSERT INTO hand_in_batches(database, \"user\", submission_id, digest) "
        "VALUES($1,$2,$3,$4) ON CONFLICT DO NOTHING",
        {database, user, Param::number(holding, n), seal.digest});
    upsertHandIn(c, database, user, "client", holding);
    sealHandIn(c, database, user, holding, seal);
    return true;
  }

  // The receipt of the hand-in this batch ends: from the digests of every batch since the last
  // one, which start afresh.
  void sealHandIn(PGconn* c, const std::string& database, const std::string& user,
                  int64_t submission, BatchSeal& seal) {
    Result d = Run(c,
                   "SELECT digest FROM hand_in_batches WHERE database=$1 AND \"user\"=$2 "
                   "ORDER BY submission_id",
                   {database, user});
    std::vector<std::string> digests;
    for (int i = 0; i < d.rows(); ++i) digests.push_back(d.bytes(i, 0));
    seal.receipt = exam::ReceiptCode(digests);
    seal.answers = Run(c, "SELECT COUNT(*) FROM current_answers WHERE database=$1 AND \"user\"=$2",
                       {database, user})
                       .integer(0, 0);
    std::string n1, n2;
    Run(c,
        "INSERT INTO receipts(database, \"user\", code, answers, submission_id, at) "
        "VALUES($1,$2,$3,$4,$5,$6) ON CONFLICT(database, \"user\") DO UPDATE SET "
        "code=excluded.code, answers=excluded.answers, submission_id=excluded.submission_id, "
        "at=excluded.at",
        {database, user, seal.receipt, Param::number(seal.answers, n1),
         Param::number(submission, n2), LocalTimestamp()});
    Run(c, "DELETE FROM hand_in_batches WHERE database=$1 AND \"user\"=$2", {database, user});
  }

  void copyPieces(PGconn* c, const SpoolFile& file, int64_t answerId) {
    // In pieces, straight from the upload file into the rows, never the whole file in memory.
    constexpr size_t kPiece = 1 << 20;
    std::string id = std::to_string(answerId), n;
    int64_t seq = 0;
    for (uint64_t at = 0; at < file.size(); at += kPiece) {
      std::string piece = file.read(at, kPiece);
      if (piece.empty()) throw StoreError("upload file ended early");
      Run(c, "INSERT INTO answer_pieces(answer_id, seq, bytes) VALUES($1,$2,$3)",
          {id, Param::number(seq++, n), Param::bytes(piece)});
    }
  }

  int64_t count(const char* sql) {
    Lease l(m_pool);
    return Run(l.get(), sql).integer(0, 0);
  }

  void createOrUpgrade() {
    transaction([&](PGconn* c) {
      // Servers started together wait for each other here; one creates, the others see it.
      Run(c, kSchemaLock);
      Run(c, "CREATE TABLE IF NOT EXISTS schema_version(version BIGINT NOT NULL)");
      Result v = Run(c, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
      int64_t version = v.integer(0, 0);
      if (version > kSchemaVersion)
        throw StoreError(
            "PostgreSQL database written by a newer exam-server (tables of "
            "version " +
            std::to_string(version) + ", this one knows " + std::to_string(kSchemaVersion) + ")");
      if (version == kSchemaVersion) return;
      for (int64_t step = version; step < kSchemaVersion; ++step)
        RunScript(c, kPostgresUpgrades[step]);
      Run(c, "DELETE FROM schema_version");
      std::string n;
      Run(c, "INSERT INTO schema_version(version) VALUES($1)", {Param::number(kSchemaVersion, n)});
    });
  }

  // A standby (a hot standby, or a primary not yet promoted) only reads: a command that writes
  // says so at once instead of failing on the tables' creation.
  void refuseStandby() {
    Lease l(m_pool);
    if (Run(l.get(), "SELECT pg_is_in_recovery()::int").integer(0, 0) != 0)
      throw StoreError("PostgreSQL " + DisplayLocation(m_uri) +
                       " is a standby, which only reads: this command writes. Give the "
                       "primary's address, or every host with ?target_session_attrs=read-write");
  }

  // Reading commands take the tables as they are and create or upgrade nothing.
  void checkTablesReadable() {
    Lease l(m_pool);
    int64_t version = 0;
    try {
      version = Run(l.get(), "SELECT COALESCE(MAX(version), 0) FROM schema_version").integer(0, 0);
    } catch (const PgError& e) {
      if (e.sqlState != "42P01") throw;  // anything but a missing table
      throw StoreError("PostgreSQL " + DisplayLocation(m_uri) +
                       " holds no examination tables yet (a command that writes, such as "
                       "import-candidates, creates them on the primary)");
    }
    if (version > kSchemaVersion)
      throw StoreError("PostgreSQL database written by a newer exam-server (tables of version " +
                       std::to_string(version) + ", this one knows " +
                       std::to_string(kSchemaVersion) + ")");
    if (version < kSchemaVersion)
      throw StoreError("PostgreSQL " + DisplayLocation(m_uri) + " holds tables of version " +
                       std::to_string(version) + "; this exam-server reads version " +
                       std::to_string(kSchemaVersion) +
                       " (a command that writes upgrades them on the primary first)");
  }

  std::string m_uri;
  Pool m_pool;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, bool readOnly) {
  return std::make_unique<PostgresStore>(uri, readOnly);
}

}  // namespace examserver
