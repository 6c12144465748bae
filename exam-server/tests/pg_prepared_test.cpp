// Statements prepared once per PostgreSQL connection: a session that ends underneath (its
// backend terminated, the server restarted) has them prepared anew, a failed transaction
// leaves nothing half-remembered, and every failure reads as it did unprepared. Pipelines of
// statements, with arrays in binary, run as the statements would one by one.
#include <libpq-fe.h>
#include <unistd.h>

#include <thread>

#include "server_fixture.h"
#include "store/pg_connect.h"
#include "store/pg_run.h"

using namespace examtest;
using examserver::pg::PgError;
namespace pg = examserver::pg;

namespace {

std::string DatabaseOf(const std::string& uri) { return uri.substr(uri.rfind('/') + 1); }

// Ends every session on the database but this one's, waiting until each has gone.
void TerminateSessions(const std::string& uri) {
  PGconn* c = PQconnectdb(uri.c_str());
  PGresult* r = PQexec(c,
                       "SELECT bool_and(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
  EXPECT_NE(std::string(PQgetvalue(r, 0, 0)), "f");
  PQclear(r);
  PQfinish(c);
}

// The prepared statements the server holds for this session, asked past the memory.
int ServerPrepared(PGconn* c) {
  PGresult* r = PQexec(c, "SELECT count(*) FROM pg_prepared_statements");
  int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  return n;
}

struct Connection {
  // bound 0: no memory, every statement unprepared.
  explicit Connection(const std::string& uri, size_t bound = pg::kPreparedPerConnection)
      : conn(PQconnectdb(uri.c_str())) {
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (bound > 0) {
      EXPECT_TRUE(pg::RememberStatements(conn, bound));
    }
  }
  ~Connection() { PQfinish(conn); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  PGconn* conn;
};

// What a statement gave: its value, or its error and SQLSTATE.
std::string Outcome(PGconn* c, const char* sql, const char* param = nullptr) {
  try {
    auto r = param ? pg::Run(c, sql, {param}) : pg::Run(c, sql);
    return r.rows() > 0 ? "rows " + std::to_string(r.rows()) : "ok";
  } catch (const PgError& e) {
    return std::string(e.what()) + " [" + e.sqlState + "]";
  }
}

TEST(StoragePostgresPrepared, StatementsArePreparedOnceUpToTheBoundThenRunUnprepared) {
  std::string uri = PgCluster::get().createDatabase();
  Connection one(uri, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pg::Run(one.conn, "SELECT $1::int + 1", {"41"}).integer(0, 0), 42);
    EXPECT_EQ(pg::Run(one.conn, "SELECT 2::bigint").integer(0, 0), 2);
  }
  EXPECT_EQ(ServerPrepared(one.conn), 2);
  EXPECT_EQ(examserver::pg::PreparedCount(one.conn), 2u);
  // Beyond the bound of 2: still run, not prepared.
  EXPECT_EQ(pg::Run(one.conn, "SELECT 3::bigint").integer(0, 0), 3);
  EXPECT_EQ(ServerPrepared(one.conn), 2);
}

TEST(StoragePostgresPrepared, ABackendTerminatedBetweenTwoUsesHasTheStatementPreparedAnew) {
  std::string uri = PgCluster::get().createDatabase();
  Connection one(uri);
  EXPECT_EQ(pg::Run(one.conn, "SELECT 7::bigint").integer(0, 0), 7);
  TerminateSessions(uri);
  EXPECT_EQ(Outcome(one.conn, "SELECT 7::bigint"), "rows 1");
  EXPECT_EQ(ServerPrepared(one.conn), 1);
}

// Each road runs on a connection that remembers and on one that does not: the outcomes match.
TEST(StoragePostgresPrepared, FailuresReadAsTheyDoUnprepared) {
  std::string uri = PgCluster::get().createDatabase();
  struct Step {
    const char* sql;
    const char* param;
    bool fails;
  };
  const std::vector<std::vector<Step>> roads = {
      {{"SELEC 1", nullptr, true}, {"SELEC 1", nullptr, true}, {"SELECT 1", nullptr, false}},
      {{"SELECT x FROM nowhere", nullptr, true}, {"SELECT x FROM nowhere", nullptr, true}},
      {{"SELECT $1::int", "x", true}, {"SELECT $1::int", "5", false}},
      // First use inside a failed transaction: the prepare fails as the statement would, and
      // after the rollback the statement is prepared and runs.
      {{"BEGIN", nullptr, false},
       {"SELECT 1/0", nullptr, true},
       {"SELECT 4", nullptr, true},
       {"ROLLBACK", nullptr, false},
       {"SELECT 4", nullptr, false}},
      // Prepared before, then met inside a failed transaction, then after it.
      {{"SELECT 4", nullptr, false},
       {"BEGIN", nullptr, false},
       {"SELECT 1/0", nullptr, true},
       {"SELECT 4", nullptr, true},
       {"ROLLBACK", nullptr, false},
       {"SELECT 4", nullptr, false}},
  };
  for (size_t i = 0; i < roads.size(); ++i) {
    Connection prepared(uri), plain(uri, 0);
    for (const Step& s : roads[i]) {
      std::string got = Outcome(prepared.conn, s.sql, s.param);
      EXPECT_EQ(got, Outcome(plain.conn, s.sql, s.param)) << "road " << i << ": " << s.sql;
      EXPECT_EQ(got.find("PostgreSQL: ") == 0, s.fails) << "road " << i << ": " << got;
    }
  }
}

examserver::AnswerRecord Answer(const std::string& docNo, const std::string& text) {
  examserver::AnswerRecord r;
  r.c1 = "u01";
  r.c3 = docNo;
  r.c6 = "c101";
  r.kind = examserver::AnswerRecord::Kind::Text;
  r.answer = Gbk(text);
  return r;
}

// The store's own pool: its sessions ended underneath (every backend terminated, or the server
// restarted), reading and writing go on with every statement prepared anew.
TEST(StoragePostgresPrepared, TheStoreGoesOnAfterItsSessionsEnd) {
  std::string uri = PgCluster::get().createDatabase();
  auto store = examserver::OpenStore(uri);
  store->importCandidates({{"zododi", "u01", "h", "张三", "c101"}});
  store->storeBatch("zododi", "u01", "form", {Answer("1001", "甲")}, 100, false);
  ASSERT_TRUE(store->findCandidate("zododi", "u01"));
  const std::vector<std::pair<const char*, std::function<void()>>> endings = {
      {"backends terminated", [&] { TerminateSessions(PgCluster::get().uri(DatabaseOf(uri))); }},
      {"server restarted",
       [] {
         PgCluster::get().kill();
         PgCluster::get().start();
       }},
  };
  int batches = 1;
  for (const auto& [how, end] : endings) {
    end();
    try {
      EXPECT_TRUE(store->findCandidate("zododi", "u01")) << how;
      store->storeBatch("zododi", "u01", "form", {Answer("1001", how)}, 100, false);
      ++batches;
      end();
      store->storeBatch("zododi", "u01", "form", {Answer("1002", how)}, 100, false);
      ++batches;
    } catch (const examserver::StoreError& e) {
      ADD_FAILURE() << how << ": " << e.what();
    }
  }
  EXPECT_EQ(store->countSubmissions(), batches);
  EXPECT_EQ(batches, 5);
}

// A transaction that failed on the server (a name PostgreSQL cannot take as text) is rolled
// back whole; the same statement then stores the good rows.
TEST(StoragePostgresPrepared, AFailedTransactionThenTheSameStatement) {
  std::string uri = PgCluster::get().createDatabase();
  auto store = examserver::OpenStore(uri);
  const examserver::Candidate good{"zododi", "u01", "h", "张三", "c101"};
  const examserver::Candidate bad{"zododi", "u02", "h", "\xff\xfe", "c101"};
  EXPECT_THROW(store->importCandidates({good, bad}), examserver::StoreError);
  EXPECT_FALSE(store->findCandidate("zododi", "u01"));
  store->importCandidates({good});
  auto found = store->findCandidate("zododi", "u01");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "张三");
}

// A session made anew after its backend went away (PQreset) is the session the pool opened:
// UTF-8 text, and read-only for a reading connection.
TEST(StoragePostgresPrepared, ASessionMadeAnewKeepsItsEncodingAndReadOnly) {
  const std::string uri = PgCluster::get().createDatabase();
  for (const bool readOnly : {false, true}) {
    PGconn* conn = examserver::ConnectPostgres(uri);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    ASSERT_TRUE(pg::RememberStatements(conn));
    if (readOnly) {
      ASSERT_TRUE(pg::StartReadOnlySession(conn));
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(readOnly ? "read-only" : "writing") + " round " +
                   std::to_string(round));
      EXPECT_EQ(pg::Run(conn, "SHOW client_encoding").bytes(0, 0), "UTF8");
      EXPECT_EQ(pg::Run(conn, "SHOW default_transaction_read_only").bytes(0, 0),
                readOnly ? "on" : "off");
      // Round 1 runs on the session Run made anew once this one's backend was ended.
      TerminateSessions(uri);
    }
    PQfinish(conn);
  }
}

}  // namespace

namespace {

// Pipelines: several statements in one round trip, run in order by the server.
TEST(StoragePostgresPipeline, ArraysGoInBinaryAndComeBackAsSentOnEveryConnection) {
  const std::string uri = PgCluster::get().createDatabase();
  for (size_t bound : {pg::kPreparedPerConnection, size_t{0}}) {
    SCOPED_TRACE(bound > 0 ? "prepared" : "unprepared");
    Connection one(uri, bound);
    pg::Array numbers(pg::Array::Int8), bytes(pg::Array::Bytea), texts(pg::Array::Text),
        none(pg::Array::Bytea);
    const std::vector<int64_t> ns = {1, -1, 0, int64_t{1} << 40, -(int64_t{1} << 62)};
    for (int64_t n : ns) numbers.add(n);
    const std::vector<std::string> bs = {std::string("a\0b", 3), "", "\xff\xfe"};
    for (const std::string& b : bs) bytes.add(b);
    bytes.addNull();
    texts.add("张三");
    texts.add("");
    for (int round = 0; round < 2; ++round) {
      auto r = pg::RunPipeline(
          one.conn,
          {{"SELECT n FROM unnest($1::bigint[]) WITH ORDINALITY AS u(n, i) ORDER BY i",
            {numbers.param()}},
           {"SELECT b, b IS NULL FROM unnest($1::bytea[]) WITH ORDINALITY AS u(b, i) ORDER BY i",
            {bytes.param()}},
           {"SELECT string_agg(t, '|') FROM unnest($1::text[]) AS t", {texts.param()}},
           {"SELECT count(*) FROM unnest($1::bytea[])", {none.param()}}});
      ASSERT_EQ(r.size(), 4u);
      ASSERT_EQ(r[0].rows(), static_cast<int>(ns.size()));
      for (size_t i = 0; i < ns.size(); ++i) EXPECT_EQ(r[0].integer(static_cast<int>(i), 0), ns[i]);
      ASSERT_EQ(r[1].rows(), 4);
      for (size_t i = 0; i < bs.size(); ++i) EXPECT_EQ(r[1].bytes(static_cast<int>(i), 0), bs[i]);
      EXPECT_TRUE(r[1].isNull(3, 0));
      EXPECT_EQ(r[2].bytes(0, 0), "张三|");
      EXPECT_EQ(r[3].integer(0, 0), 0);
    }
    EXPECT_EQ(ServerPrepared(one.conn), bound > 0 ? 4 : 0);
    // The connection is out of pipeline mode: a single statement runs as ever.
    EXPECT_EQ(Outcome(one.conn, "SELECT 1"), "rows 1");
  }
}

TEST(StoragePostgresPipeline, AFailureStopsTheRestAndTheConnectionGoesOn) {
  const std::string uri = PgCluster::get().createDatabase();
  Connection one(uri);
  pg::Run(one.conn, "CREATE TABLE t(n int)");
  pg::Run(one.conn, "BEGIN");
  try {
    pg::RunPipeline(one.conn, {{"INSERT INTO t VALUES(1)", {}},
                               {"SELECT 1 / $1::int", {"0"}},
                               {"INSERT INTO t VALUES(2)", {}}});
    ADD_FAILURE() << "a division by zero passed";
  } catch (const PgError& e) {
    EXPECT_EQ(e.sqlState, "22012") << e.what();
    EXPECT_FALSE(e.connectionBroken);
  }
  pg::Run(one.conn, "ROLLBACK");
  EXPECT_EQ(pg::Run(one.conn, "SELECT count(*) FROM t").integer(0, 0), 0);
  auto again =
      pg::RunPipeline(one.conn, {{"INSERT INTO t VALUES(3)", {}}, {"SELECT count(*) FROM t", {}}});
  EXPECT_EQ(again[1].integer(0, 0), 1);
  // A statement the server cannot take fails before anything is sent.
  EXPECT_THROW(pg::RunPipeline(one.conn, {{"SELEC 1", {}}}), PgError);
  EXPECT_EQ(Outcome(one.conn, "SELECT 1"), "rows 1");
}

// A look behind a lock in the same pipeline sees what the lock's holder committed while it
// waited: each statement reads as of its own start, as when they run one by one.
TEST(StoragePostgresPipeline, AReadAfterALockSeesWhatItsHolderCommitted) {
  const std::string uri = PgCluster::get().createDatabase();
  Connection holder(uri), waiter(uri), watcher(uri);
  pg::Run(holder.conn, "CREATE TABLE t(n int)");
  pg::Run(holder.conn, "BEGIN");
  pg::Run(holder.conn, "SELECT pg_advisory_xact_lock(77)");
  pg::Run(holder.conn, "INSERT INTO t VALUES(1)");
  std::thread commit([&] {
    // Only once the other one waits for the lock.
    while (pg::Run(watcher.conn,
                   "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND "
                   "NOT granted AND database = (SELECT oid FROM pg_database "
                   "WHERE datname = current_database())")
               .rows() == 0)
      usleep(10000);
    pg::Run(holder.conn, "COMMIT");
  });
  pg::Run(waiter.conn, "BEGIN");
  auto r = pg::RunPipeline(
      waiter.conn, {{"SELECT pg_advisory_xact_lock(77)", {}}, {"SELECT count(*) FROM t", {}}});
  commit.join();
  EXPECT_EQ(r[1].integer(0, 0), 1);
  pg::Run(waiter.conn, "COMMIT");
}

}  // namespace
