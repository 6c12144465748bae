// After a failover to a standby that was behind: the front ends' request logs against what the
// new primary holds name the candidates whose acknowledged batches are gone.
#include "acknowledged.h"

#include <sstream>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;
using examserver::AcknowledgedBatch;
using examserver::SubmissionRow;

namespace {

TEST(MissingBatches, AcknowledgedBatchesAgainstTheStoredOnes) {
  struct Case {
    const char* what;
    std::vector<AcknowledgedBatch> acknowledged;
    std::vector<SubmissionRow> stored;
    std::string expected;  // "user:missing:last acknowledged:last stored;" per candidate
  };
  const std::string t1 = "2027-01-02 09:00:01", t2 = "2027-01-02 09:00:02",
                    t3 = "2027-01-02 09:00:03", t9 = "2027-01-02 09:00:09";
  const Case cases[] = {
      {"everything held",
       {{t1, "d", "a", 1}, {t2, "d", "b", 2}},
       {{1, "d", "a", t1}, {2, "d", "b", t2}},
       ""},
      {"the last two lost",
       {{t1, "d", "a", 1}, {t2, "d", "a", 2}, {t3, "d", "a", 3}},
       {{1, "d", "a", t1}},
       "a:2:" + t3 + ":" + t1 + ";"},
      {"nothing of him held", {{t1, "d", "a", 1}}, {}, "a:1:" + t1 + ":;"},
      {"his number given to another candidate after the failover",
       {{t1, "d", "a", 5}},
       {{5, "d", "b", t9}},
       "a:1:" + t1 + ":;"},
      {"his number given to him again after the failover",
       {{t1, "d", "a", 5}},
       {{5, "d", "a", t9}},
       "a:1:" + t1 + ":" + t9 + ";"},
      {"the same user in another database",
       {{t1, "d", "a", 1}},
       {{1, "e", "a", t1}},
       "a:1:" + t1 + ":;"},
      {"stored in the second before it was acknowledged",
       {{t2, "d", "a", 1}},
       {{1, "d", "a", t1}},
       ""},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const auto& m : examserver::FindMissingBatches(c.acknowledged, c.stored))
      got += m.user + ":" + std::to_string(m.missing) + ":" + m.lastAcknowledged + ":" +
             m.lastStored + ";";
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(MissingBatches, OnlyTheServersAcknowledgementsAreRead) {
  std::istringstream log(
      "2027-01-02 09:00:01 login ok database=d user=a\n"
      "2027-01-02 09:00:02 answers stored database=d user=a records=3 submission=7\n"
      "2027-01-02 09:00:03 answers refused: 密码错误\n"
      "2027-01-02 09:00:04 answers stored database=d user=a records=3\n"
      "2027-01-02 09:00:05 answers stored database=d records=3 submission=8\n"
      "garbage\n"
      "2027-01-02 09:00:06 answers stored database=d user=b records=1 submission=x\n"
      "2027-01-02 09:00:07 answers stored database=d user=c records=1 submission=9");
  auto got = examserver::ReadAcknowledged(log);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].at, "2027-01-02 09:00:02");
  EXPECT_EQ(got[0].user, "a");
  EXPECT_EQ(got[0].submission, 7);
  EXPECT_EQ(got[1].user, "c");
  EXPECT_EQ(got[1].submission, 9);
}

// The whole road: a real server acknowledges batches and logs them; a copy of its data file
// taken after the first batch stands for the standby that was behind when it was promoted; the
// command names the candidate and how many of his batches are gone.
TEST(MissingBatches, TheCommandNamesTheCandidateWhoseBatchesTheLaggingCopyLacks) {
  auto dir = MakeTempDir();
  std::string file = (dir / "exam.db").string();
  std::ostringstream log;
  {
    auto store = examserver::OpenStore(file);
    WriteFile(dir / "c.csv",
              "user,password,name,department,database\nu01,pw1,张三,c101,zododi\n"
              "u02,pw2,李四,c101,zododi\n");
    examserver::ImportCandidates(*store, dir / "c.csv", examserver::CsvEncoding::Utf8, 1000);
    examserver::ServerOptions options;
    options.logStream = &log;
    examserver::Server server(*store, options);
    server.start();
    std::string input =
        "http://127.0.0.1:" + std::to_string(server.port()) + "/cgi-bin/input?%B4%F0%BE%ED";
    auto post = [&](const std::string& user, const std::string& pw, const std::string& doc) {
      std::string body = "c1=" + user + "&c3=" + doc + "&c6=c101&c2=A&next_record=true" +
                         "&database=zododi&uid=" + user + "&runid=" + pw;
      return examserver::Utf8FromGbkLossy(PostForm(input, body).body);
    };
    ASSERT_NE(post("u01", "pw1", "1001").find("完成"), std::string::npos);
    ASSERT_NE(post("u02", "pw2", "1001").find("完成"), std::string::npos);
    server.stop();
    OtherConnection(file).exec("VACUUM INTO '" + (dir / "behind.db").string() + "'");
    server.start();
    input = "http://127.0.0.1:" + std::to_string(server.port()) + "/cgi-bin/input?%B4%F0%BE%ED";
    ASSERT_NE(post("u01", "pw1", "1002").find("完成"), std::string::npos);
    ASSERT_NE(post("u01", "pw1", "1003").find("完成"), std::string::npos);
    server.stop();
  }
  WriteFile(dir / "front-end.log", log.str());
  std::string cmd = std::string(EXAM_SERVER_BIN) + " missing-batches --data '" +
                    (dir / "behind.db").string() + "' '" + (dir / "front-end.log").string() +
                    "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("zododi\tu01\t2\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("u02"), std::string::npos) << out;
  EXPECT_NE(out.find("2 of 4 acknowledged batches missing, 1 candidates"), std::string::npos)
      << out;
  // Against the data file that holds everything, nothing is missing.
  cmd = std::string(EXAM_SERVER_BIN) + " missing-batches --data '" + file + "' '" +
        (dir / "front-end.log").string() + "' 2>&1";
  p = popen(cmd.c_str(), "r");
  out.clear();
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  EXPECT_NE(out.find("0 of 4 acknowledged batches missing, 0 candidates"), std::string::npos)
      << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
