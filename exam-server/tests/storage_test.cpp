// The storages themselves: versions of their tables, servers that open one together, and a
// PostgreSQL that goes away under a running server.
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

class StorageTables : public ::testing::TestWithParam<const char*> {};

TEST_P(StorageTables, TablesOfANewerServerAreRefusedAndOursOpenAgain) {
  auto dir = MakeTempDir();
  std::string location = NewStorage(GetParam(), dir);
  examserver::OpenStore(location)->lockAccount("db", "u1", "10.0.0.1");
  OtherConnection(location).exec("UPDATE schema_version SET version = 99");
  try {
    auto newer = examserver::OpenStore(location);
    ADD_FAILURE() << "tables of version 99 were opened";
  } catch (const examserver::StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("newer exam-server"), std::string::npos) << e.what();
  }
  OtherConnection(location).exec("UPDATE schema_version SET version = " +
                                 std::to_string(examserver::kSchemaVersion));
  auto again = examserver::OpenStore(location);
  EXPECT_TRUE(again->isLocked("db", "u1"));
  std::filesystem::remove_all(dir);
}

TEST_P(StorageTables, ServersStartingTogetherCreateTheTablesOnce) {
  auto dir = MakeTempDir();
  std::string location = NewStorage(GetParam(), dir);
  std::atomic<int> opened{0};
  std::vector<std::string> errors(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < errors.size(); ++i)
    threads.emplace_back([&, i] {
      try {
        auto s = examserver::OpenStore(location);
        s->importCandidates({{"db", "u" + std::to_string(i), "h", "N", "c1"}});
        ++opened;
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(opened.load(), 6);
  EXPECT_EQ(examserver::OpenStore(location)->listCandidates("db").size(), 6u);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageTables, ::testing::ValuesIn(kStorages), StorageName);

TEST(StorageTables, ADataFileOfBeforeTableVersionsKeepsItsRows) {
  // A file written before the tables had a version: the candidates table alone, no version.
  auto dir = MakeTempDir();
  std::string file = (dir / "old.db").string();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE candidates(database TEXT NOT NULL, user TEXT NOT NULL, "
                           "password_hash TEXT NOT NULL, name TEXT NOT NULL, department TEXT NOT "
                           "NULL, PRIMARY KEY(database, user));"
                           "INSERT INTO candidates VALUES('db','u1','h','Old','c1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = examserver::OpenStore(file);
  auto c = store->findCandidate("db", "u1");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->name, "Old");
  store->lockAccount("db", "u1", "10.0.0.1");  // a table that came with the upgrade
  EXPECT_TRUE(store->isLocked("db", "u1"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(s, 0), examserver::kSchemaVersion);
  sqlite3_finalize(s);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

TEST(StoragePostgres, APostgresThatGoesAwayGivesRetryPagesThenServingGoesOn) {
  auto dir = MakeTempDir();
  std::string location = PgCluster::get().createDatabase();
  auto store = examserver::OpenStore(location);
  WriteFile(dir / "c.csv", "user,password,name,department,database\nu01,pw1,张三,c101,zododi\n");
  examserver::ImportCandidates(*store, dir / "c.csv", examserver::CsvEncoding::Utf8, 1000);
  examserver::ServerOptions options;
  options.log = false;
  examserver::Server server(*store, options);
  server.start();
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  std::string input = base + "/cgi-bin/input?%B4%F0%BE%ED";
  auto batch = [](const std::string& answer) {
    return "c1=u01&c3=1001&c6=c101&c2=" + answer +
           "&next_record=true&database=zododi&uid=u01&"
           "runid=pw1";
  };
  ASSERT_NE(examserver::Utf8FromGbkLossy(PostForm(input, batch("A")).body).find("完成"),
            std::string::npos);

  // Several connections in the server's pool, all of which the restart breaks.
  {
    std::vector<std::thread> crowd;
    for (int i = 0; i < 6; ++i)
      crowd.emplace_back([&] {
        PostForm(base + "/cgi-bin/login?ZEPHRAN6.2", "user=u01&passwd=pw1&database=zododi");
      });
    for (auto& t : crowd) t.join();
  }
  PgCluster::get().kill();
  HttpReply login =
      PostForm(base + "/cgi-bin/login?ZEPHRAN6.2", "user=u01&passwd=pw1&database=zododi");
  HttpReply down = PostForm(input, batch("B"));
  PgCluster::get().start();
  for (const HttpReply* r : {&login, &down}) {
    EXPECT_GE(r->status, 500);
    EXPECT_EQ(r->body.find("LOGIN SUCCESS"), std::string::npos);
    EXPECT_NE(examserver::Utf8FromGbkLossy(r->body).find("请稍候重试"), std::string::npos)
        << examserver::Utf8FromGbkLossy(r->body);
  }
  // Back: the server's connections are made again, not one request fails on a broken one.
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(PostForm(base + "/cgi-bin/login?ZEPHRAN6.2", "user=u01&passwd=pw1&database=zododi")
                  .body.find("LOGIN SUCCESS"),
              std::string::npos)
        << "login " << i << " after the restart";
  HttpReply again = PostForm(input, batch("B"));
  EXPECT_NE(examserver::Utf8FromGbkLossy(again.body).find("完成"), std::string::npos)
      << examserver::Utf8FromGbkLossy(again.body);
  auto answers = examserver::CollectAnswers(*store, false, "zododi");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, "B");
  EXPECT_EQ(store->countSubmissions(), 2);
  server.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
