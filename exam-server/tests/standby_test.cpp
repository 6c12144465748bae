// PostgreSQL beyond one server: the commands that only read run on a hot standby and write
// nothing anywhere; the commands that write say clearly that a standby is not for them; the
// connections carry bounds for a stalled network, which an address can change.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "acknowledged.h"
#include "gbk.h"
#include "server_fixture.h"
#include "store/pg_connect.h"

using namespace examtest;

namespace {

struct RunResult {
  int status;
  std::string out;  // stdout and stderr together
};

RunResult RunServer(const std::string& args) {
  std::string cmd = std::string(EXAM_SERVER_BIN) + " " + args + " 2>&1 </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The first column of the first row of a query, as text ("" for NULL).
std::string PgValue(const std::string& uri, const std::string& sql) {
  PGconn* c = PQconnectdb(uri.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)
                      ? PQgetvalue(r, 0, 0)
                      : "";
  std::string why = PQresultStatus(r) == PGRES_TUPLES_OK ? "" : PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!why.empty()) throw std::runtime_error(sql + ": " + why);
  return v;
}

std::string DatabaseOf(const std::string& uri) { return uri.substr(uri.rfind('/') + 1); }

TEST(StoragePostgres, AStandbyServesTheReadingCommandsAndTheWritingOnesSaySo) {
  auto dir = MakeTempDir();
  PgCluster& primary = PgCluster::get();
  std::string location = primary.createDatabase();
  {
    auto store = examserver::OpenStore(location);
    WriteFile(dir / "c.csv", "user,password,name,department,database\nu01,pw1,张三,c101,zododi\n");
    examserver::ImportCandidates(*store, dir / "c.csv", examserver::CsvEncoding::Utf8, 1000);
    WriteFile(dir / "p.htm", SamplePaper("语文"));
    examserver::ImportPaper(*store, dir / "p.htm", "zododi", "c101");
    examserver::AnswerRecord r;
    r.c1 = "u01";
    r.c3 = "1001";
    r.c6 = "c101";
    r.kind = examserver::AnswerRecord::Kind::Text;
    r.answer = Gbk("答案甲");
    store->storeBatch("zododi", "u01", "form", {r}, 100, true);
  }
  std::unique_ptr<PgCluster> standby = primary.standby();
  std::string onStandby = standby->uri(DatabaseOf(location));
  ASSERT_EQ(PgValue(onStandby, "SELECT pg_is_in_recovery()"), "t");

  RunResult list = RunServer("list --database '" + onStandby + "'");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("u01\t张三\tc101\tyes\t1"), std::string::npos) << list.out;
  RunResult exported =
      RunServer("export --database '" + onStandby + "' --out '" + (dir / "out").string() + "'");
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(ReadFile(dir / "out/answers.csv").find("答案甲"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "out/zododi-c101/u01/report.html").find("答案甲"), std::string::npos);
  RunResult locks = RunServer("unlock --database '" + onStandby + "'");
  EXPECT_EQ(locks.status, 0) << locks.out;

  // Every command that writes, pointed at the standby, names it and changes nothing.
  WriteFile(dir / "more.csv", "user,password,name,department,database\nu02,pw2,李四,c101,zododi\n");
  for (const std::string& args :
       {"import-candidates --database '" + onStandby + "' '" + (dir / "more.csv").string() + "'",
        "serve --port 0 --quiet --database '" + onStandby + "'",
        "reopen --database '" + onStandby + "' --database zododi --user u01",
        "unlock --database '" + onStandby + "' --all"}) {
    RunResult r = RunServer(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("is a standby, which only reads"), std::string::npos) << args << "\n"
                                                                               << r.out;
    EXPECT_EQ(r.out.find("read-only transaction"), std::string::npos) << args << "\n" << r.out;
  }
  standby.reset();
  std::filesystem::remove_all(dir);
}

TEST(StoragePostgres, ReadingCommandsCreateNoTablesInAnEmptyDatabase) {
  std::string location = PgCluster::get().createDatabase();
  auto dir = MakeTempDir();
  for (const std::string& args :
       {"list --database '" + location + "'",
        "export --database '" + location + "' --out '" + (dir / "out").string() + "'",
        "missing-batches --database '" + location + "' /dev/null"}) {
    RunResult r = RunServer(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("holds no examination tables yet"), std::string::npos) << r.out;
  }
  EXPECT_EQ(PgValue(location, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
  // A writing command creates them; the reading ones then work.
  EXPECT_EQ(RunServer("unlock --database '" + location + "' --all").status, 0);
  EXPECT_EQ(RunServer("list --database '" + location + "'").status, 0);
  std::filesystem::remove_all(dir);
}

// What a connection was opened with, as libpq reports it.
std::string ConnectionSetting(PGconn* c, const std::string& keyword) {
  PQconninfoOption* options = PQconninfo(c);
  std::string v;
  for (PQconninfoOption* o = options; o && o->keyword; ++o)
    if (keyword == o->keyword && o->val) v = o->val;
  PQconninfoFree(options);
  return v;
}

TEST(StoragePostgres, ConnectionsCarryStallBoundsThatTheAddressMayChange) {
  struct Case {
    std::string query;  // appended to the address
    std::string keyword, expected;
  };
  const Case cases[] = {
      {"", "connect_timeout", "3"},
      {"", "keepalives", "1"},
      {"", "keepalives_idle", "2"},
      {"", "tcp_user_timeout", "5000"},
      {"?connect_timeout=11", "connect_timeout", "11"},
      {"?connect_timeout=11", "tcp_user_timeout", "5000"},
      {"?keepalives_idle=30&tcp_user_timeout=20000", "tcp_user_timeout", "20000"},
      {"?keepalives_idle=30&tcp_user_timeout=20000", "keepalives_idle", "30"},
  };
  std::string base = PgCluster::get().uri("postgres");
  for (const Case& c : cases) {
    PGconn* conn = examserver::ConnectPostgres(base + c.query);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    EXPECT_EQ(ConnectionSetting(conn, c.keyword), c.expected) << c.query << " " << c.keyword;
    PQfinish(conn);
  }
}

TEST(StoragePostgres, AServerThatNeverAnswersFailsTheOpeningInsteadOfHangingIt) {
  // A listener that takes connections and never says a word, like a machine that froze.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string location = "postgresql://exam@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
  auto outcome = std::make_shared<std::promise<std::string>>();
  std::future<std::string> done = outcome->get_future();
  std::thread([location, outcome] {
    try {
      auto store = examserver::OpenStore(location);
      outcome->set_value("opened");
    } catch (const std::exception& e) {
      outcome->set_value(e.what());
    }
  }).detach();
  // Far beyond the bound: without one the opening waits for as long as the peer stays silent.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "opening a storage on a silent server still waits after 60 s";
  std::string why = done.get();
  EXPECT_NE(why.find("cannot connect to PostgreSQL"), std::string::npos) << why;
  EXPECT_NE(why.find("timeout"), std::string::npos) << why;
  close(fd);
}

}  // namespace
