// Answer input over both transports: what is stored, what is refused, and that a refused or
// broken batch stores nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！ in GBK
const std::string kSuccess = "\xB3\xC9\xB9\xA6";       // 成功 in GBK

struct Rec {
  std::string c1, c3, c6, answer;  // GBK
};

// The hidden view's form post: per record c1, c3, c6, c2, next_record; then the account fields.
std::string FormBatch(const std::vector<Rec>& recs, const std::string& uid,
                      const std::string& runid, const std::string& db = "zododi") {
  std::string b;
  for (const Rec& r : recs) {
    if (!b.empty()) b += '&';
    b += "c1=" + FormEscape(r.c1) + "&c3=" + FormEscape(r.c3) + "&c6=" + FormEscape(r.c6) +
         "&c2=" + FormEscape(r.answer) + "&next_record=true";
  }
  return b + "&database=" + FormEscape(db) + "&uid=" + FormEscape(uid) +
         "&runid=" + FormEscape(runid);
}

std::vector<MimePart> MultipartHead(const std::string& uid, const std::string& runid) {
  std::vector<MimePart> parts;
  for (int i = 1; i <= 5; ++i) parts.push_back({"tmp" + std::to_string(i), std::string(237, '*')});
  parts.push_back({"tmp6", std::string(230, '.')});
  parts.push_back({"database", "zododi"});
  parts.push_back({"uid", uid});
  parts.push_back({"runid", runid});
  parts.push_back({"submit", "submit"});
  return parts;
}

bool Accepted(const HttpReply& r) { return r.body.find(kDone) != std::string::npos; }

void ExpectRefused(const HttpReply& r) {
  EXPECT_EQ(r.body.find(kDone), std::string::npos);
  EXPECT_EQ(r.body.find(kSuccess), std::string::npos);
}

}  // namespace

TEST_P(ExamServerHttp, FormPostStoresGbkAnswersAsReceived) {
  std::string essay = Gbk("我的答案：北京是首都。") + "&#9731;" + Gbk("（雪人）");
  HttpReply r = PostForm(inputUrl(), FormBatch({{"u01", "1001", "c101", Gbk("A 北京")},
                                                {"u01", "1002", "c101", essay},
                                                {"u01", "", "c101", ""}},
                                               "u01", "pw1"));
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(Accepted(r)) << examserver::Utf8FromGbkLossy(r.body);
  auto stored = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(stored.size(), 3u);
  std::map<std::string, examserver::StoredAnswer> byDoc;
  for (auto& a : stored) byDoc[a.docNo] = a;
  EXPECT_EQ(byDoc["1001"].answer, Gbk("A 北京"));
  EXPECT_EQ(byDoc["1002"].answer, essay);  // the character reference stays as it came
  EXPECT_EQ(byDoc["1002"].kind, "text");
  EXPECT_EQ(byDoc["1002"].department, "c101");
  EXPECT_EQ(byDoc[""].answer, "");
  EXPECT_EQ(byDoc["1001"].transport, "form");
}

TEST_P(ExamServerHttp, FormPostWithChineseAccountAndLargeBatch) {
  // About 40 KB on the wire: long GBK answers are percent-encoded three bytes per byte.
  std::vector<Rec> recs;
  std::string user = Gbk("李四"), dept = Gbk("计算机");
  for (int i = 0; i < 4; ++i) {
    std::string text;
    while (text.size() < 3700) text += Gbk("答案文本") + std::to_string(i);
    recs.push_back({user, std::to_string(2000 + i), dept, text});
  }
  std::string body = FormBatch(recs, user, Gbk("口令9"));
  ASSERT_GT(body.size(), 40000u);
  HttpReply r = PostForm(inputUrl(), body);
  ASSERT_TRUE(Accepted(r)) << examserver::Utf8FromGbkLossy(r.body);
  auto stored = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(stored.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stored[i].answer, recs[i].answer);
    EXPECT_EQ(stored[i].department, dept);
    EXPECT_EQ(stored[i].user, "李四");
  }
}

TEST_P(ExamServerHttp, MultipartStoresAttachmentBytesAndPathTexts) {
  std::string file(5 * 1024 * 1024, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  auto parts = MultipartHead("u01", "pw1");
  parts.push_back({"c1", "u01"});
  parts.push_back({"c3", "1007"});
  parts.push_back({"c6", "c101"});
  parts.push_back({"c2", file, std::string("C:\\DOCUMENTS\\") + Gbk("报告") + ".DOC", "bin"});
  parts.push_back({"next_record", "true"});
  parts.push_back({"c1", "u01"});
  parts.push_back({"c3", "1008"});
  parts.push_back({"c6", "c101"});
  // The client sends the text of its answer file under c2/txt.
  parts.push_back({"c2/txt", Gbk("第八题的答案") + "\r\nC:\\DOCS\\temp\\~tmpu018.itxt"});
  parts.push_back({"next_record", "true"});
  // A record without next_record (the last of a batch cut by size) and a file part that
  // names no content type.
  parts.push_back({"c1", "u01"});
  parts.push_back({"c3", "1009"});
  parts.push_back({"c6", "c101"});
  parts.push_back({"c2", "small", std::string("D:\\A.TXT"), ""});
  HttpReply r = PostMultipart(inputUrl(), parts);
  ASSERT_TRUE(Accepted(r)) << examserver::Utf8FromGbkLossy(r.body);
  auto stored = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].kind, "file");
  EXPECT_EQ(stored[0].answer.size(), file.size());
  EXPECT_TRUE(stored[0].answer == file);
  EXPECT_EQ(stored[0].fileName, std::string("C:\\DOCUMENTS\\") + Gbk("报告") + ".DOC");
  EXPECT_EQ(stored[0].transport, "multipart");
  EXPECT_EQ(stored[1].kind, "path");
  EXPECT_EQ(stored[1].answer, Gbk("第八题的答案") + "\r\nC:\\DOCS\\temp\\~tmpu018.itxt");
  EXPECT_EQ(stored[2].kind, "file");
  EXPECT_EQ(stored[2].answer, "small");
  EXPECT_EQ(stored[2].fileName, "D:\\A.TXT");
}

TEST_P(ExamServerHttp, RefusedBatchesStoreNothing) {
  Rec good{"u01", "1001", "c101", "A"};
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"wrong runid", FormBatch({good}, "u01", "pw2")},
      {"runid of another candidate", FormBatch({good}, "u01", "pw3")},
      {"record of another candidate",
       FormBatch({good, {"u04", "1002", "c101", "B"}}, "u01", "pw1")},
      {"unknown uid", FormBatch({{"zz", "1", "c101", "A"}}, "zz", "pw1")},
      {"unknown database", FormBatch({good}, "u01", "pw1", "nodb")},
      {"no account fields", "c1=u01&c3=1001&c6=c101&c2=A&next_record=true"},
      {"record field before c1", "c3=1001&c2=A&database=zododi&uid=u01&runid=pw1"},
      {"two uids", FormBatch({good}, "u01", "pw1") + "&uid=u04"},
      {"no records", "database=zododi&uid=u01&runid=pw1"},
      // "完成！" promises every record was kept: a record without its answer refuses them all.
      {"a record without an answer field",
       "c1=u01&c3=1001&c6=c101&c2=A&next_record=true&c1=u01&c3=1002&c6=c101&next_record=true"
       "&database=zododi&uid=u01&runid=pw1"},
      {"a last record cut before its answer",
       FormBatch({good}, "u01", "pw1") + "&c1=u01&c3=1003&c6=c101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply r = PostForm(inputUrl(), c.body);
    ExpectRefused(r);
    EXPECT_NE(examserver::Utf8FromGbkLossy(r.body).find("答卷未保存"), std::string::npos);
  }
  auto parts = MultipartHead("u01", "wrong");
  parts.push_back({"c1", "u01"});
  parts.push_back({"c2", "bytes", std::string("C:\\X.BIN"), "bin"});
  ExpectRefused(PostMultipart(inputUrl(), parts));
  // Multipart batches with one record that carries nothing the server can keep: no answer
  // field, or the path of the client's answer file in place of its text.
  auto record = [](std::vector<MimePart>& p, const std::string& doc) {
    p.push_back({"c1", "u01"});
    p.push_back({"c3", doc});
    p.push_back({"c6", "c101"});
  };
  struct MultipartCase {
    const char* what;
    MimePart answer;  // of the second record; empty name: none
  } multipartCases[] = {
      {"no answer field", {"", ""}},
      {"a drive path of an answer file", {"c2/txt", "C:\\Documents\\temp\\~tmpu012.itxt"}},
      {"a path with forward slashes", {"c2/txt", "d:/My Documents/temp/~tmpu012text.ITXT\r\n"}},
      {"a share path", {"c2/txt", "\\\\room5\\docs\\~tmpu012.itxt"}},
  };
  for (const MultipartCase& c : multipartCases) {
    SCOPED_TRACE(c.what);
    auto p = MultipartHead("u01", "pw1");
    record(p, "1001");
    p.push_back({"c2", "file", std::string("C:\\A.BIN"), "bin"});
    p.push_back({"next_record", "true"});
    record(p, "1002");
    if (!c.answer.name.empty()) p.push_back(c.answer);
    p.push_back({"next_record", "true"});
    HttpReply r = PostMultipart(inputUrl(), p);
    ExpectRefused(r);
    EXPECT_NE(examserver::Utf8FromGbkLossy(r.body).find("第 2 条答卷记录"), std::string::npos)
        << examserver::Utf8FromGbkLossy(r.body);
  }
  EXPECT_EQ(store->countAnswers(), 0);
  EXPECT_EQ(store->countSubmissions(), 0);
}

TEST_P(ExamServerHttp, ResubmissionKeepsHistoryAndTheNewestIsCurrent) {
  ASSERT_TRUE(Accepted(PostForm(
      inputUrl(), FormBatch({{"u01", "1001", "c101", "first"}, {"u01", "1002", "c101", "other"}},
                            "u01", "pw1"))));
  ASSERT_TRUE(
      Accepted(PostForm(inputUrl(), FormBatch({{"u01", "1001", "c101", "second"}}, "u01", "pw1"))));
  auto current = examserver::CollectAnswers(*store, false, "");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0].docNo, "1001");
  EXPECT_EQ(current[0].answer, "second");
  EXPECT_EQ(current[1].answer, "other");
  auto history = examserver::CollectAnswers(*store, true, "");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].answer, "first");
  EXPECT_FALSE(history[0].current);
  EXPECT_EQ(history[1].answer, "second");
  EXPECT_TRUE(history[1].current);
  EXPECT_EQ(store->countSubmissions(), 2);
}

TEST_P(ExamServerHttp, TruncatedOrMalformedBodiesStoreNothing) {
  unsigned short port = server->port();
  std::string okForm = FormBatch({{"u01", "1001", "c101", "A"}}, "u01", "pw1");
  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"database\"\r\n\r\nzododi\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"uid\"\r\n\r\nu01\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"runid\"\r\n\r\npw1\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"c1\"\r\n\r\nu01\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"c2\"\r\n\r\nanswer text";
  auto request = [](const std::string& type, const std::string& body, size_t declared) {
    return "POST /cgi-bin/input?%B4%F0%BE%ED HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n\r\n" +
           body;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool expectReply;
  } cases[] = {
      {"form body cut before its declared length",
       request("application/x-www-form-urlencoded", okForm.substr(0, 30), okForm.size()), false},
      {"multipart without its closing boundary",
       request("multipart/form-data; boundary=XyZ", multipart, multipart.size()), true},
      {"multipart cut before its declared length",
       request("multipart/form-data; boundary=XyZ", multipart, multipart.size() + 500), false},
      {"no content type", request("text/plain", okForm, okForm.size()), true},
      {"multipart without a boundary", request("multipart/form-data", multipart, multipart.size()),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply = SendRaw(port, c.bytes);
    if (c.expectReply) {
      EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 200);
    }
    EXPECT_EQ(reply.find(kDone), std::string::npos);
  }
  // The same complete multipart body is accepted, so the cases above failed for their fault.
  std::string whole = multipart + "\r\n--XyZ--\r\n";
  std::string reply =
      SendRaw(port, request("multipart/form-data; boundary=XyZ", whole, whole.size()));
  EXPECT_NE(reply.find(kDone), std::string::npos) << reply;
  EXPECT_EQ(store->countAnswers(), 1);
  EXPECT_EQ(store->countSubmissions(), 1);
}

TEST_P(ExamServerHttp, BodiesOverTheLimitAreRefusedClearly) {
  std::string reply = SendRaw(
      server->port(),
      "POST /cgi-bin/input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: 70000000\r\nConnection: close\r\n\r\n"
      "c1=u01");
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(examserver::Utf8FromGbkLossy(reply).find("64 MB"), std::string::npos);
  EXPECT_EQ(store->countSubmissions(), 0);
}

TEST_P(ExamServerHttp, ABatchOfTinyFieldsPastTheFieldLimitIsRefused) {
  // The client's largest batch, 200 records, goes through.
  std::vector<Rec> recs;
  for (int q = 1; q <= 200; ++q) recs.push_back({"u01", std::to_string(q), "c101", "A"});
  ASSERT_TRUE(Accepted(PostForm(inputUrl(), FormBatch(recs, "u01", "pw1"))));
  ASSERT_EQ(store->countAnswers(), 200);
  // Ten times as many fields as that, a few bytes each, are refused whole in both encodings.
  std::string form;
  for (int i = 0; i < 10001; ++i) form += "c2=x&";
  auto parts = MultipartHead("u01", "pw1");
  for (int i = 0; i < 10001; ++i) parts.push_back({"c2", "x"});
  HttpReply replies[] = {PostForm(inputUrl(), form + "database=zododi&uid=u01&runid=pw1"),
                         PostMultipart(inputUrl(), parts)};
  for (const HttpReply& r : replies) {
    EXPECT_EQ(r.status, 413);
    ExpectRefused(r);
    EXPECT_NE(examserver::Utf8FromGbkLossy(r.body).find("10000"), std::string::npos)
        << examserver::Utf8FromGbkLossy(r.body);
  }
  EXPECT_EQ(store->countSubmissions(), 1);
}

TEST_P(ExamServerHttp, ABatchWaitsForAnotherWriterOfTheDataFile) {
  // An administration command in another process holds the write lock for a while.
  OtherConnection other(location);
  if (postgres()) {
    other.exec("BEGIN");
    other.exec("LOCK TABLE submissions, current_answers IN EXCLUSIVE MODE");
  } else {
    other.exec("BEGIN IMMEDIATE");
  }
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    other.exec("COMMIT");
  });
  HttpReply r = PostForm(inputUrl(), FormBatch({{"u01", "1001", "c101", "A"}}, "u01", "pw1"));
  release.join();
  EXPECT_TRUE(Accepted(r)) << examserver::Utf8FromGbkLossy(r.body);
  EXPECT_EQ(store->countAnswers(), 1);
}

TEST_P(ExamServerHttp, ADataFileThatFailsGivesAnErrorPageNotADroppedConnection) {
  // Another process breaks the data file under the running server.
  OtherConnection(location).exec(postgres() ? "DROP TABLE candidates CASCADE"
                                            : "DROP TABLE candidates");
  HttpReply pages[] = {
      PostForm(loginUrl(), "user=u01&passwd=pw1&database=zododi"),
      Get(base + "/cgi-bin/loadhtml/zododi/exampaper/u01/pw1/examid:c101"),
      PostForm(inputUrl(), FormBatch({{"u01", "1001", "c101", "A"}}, "u01", "pw1")),
  };
  for (const HttpReply& r : pages) {
    EXPECT_EQ(r.status, 500);
    ExpectRefused(r);
    EXPECT_EQ(r.body.find("LOGIN SUCCESS"), std::string::npos);
    EXPECT_NE(examserver::Utf8FromGbkLossy(r.body).find("请稍候重试"), std::string::npos);
  }
}

class ExamServerSmallLimit : public ExamServerHttp {
  uint64_t bodyLimit() const override { return 100 * 1024; }
};

TEST_P(ExamServerSmallLimit, ChunkedBodyPastTheLimitIsRefused) {
  std::string chunk(64 * 1024, 'a');
  std::string bytes =
      "POST /cgi-bin/input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\nConnection: "
      "close\r\n\r\n";
  std::string first = "c1=u01&c2=";
  bytes += "a\r\n" + first + "\r\n";
  for (int i = 0; i < 3; ++i) bytes += "10000\r\n" + chunk + "\r\n";
  bytes += "0\r\n\r\n";
  std::string reply = SendRaw(server->port(), bytes);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
  EXPECT_EQ(store->countSubmissions(), 0);
}

TEST_P(ExamServerHttp, ManySimultaneousBatchesAreAllStored) {
  // A room handing in at once: each batch is a candidate's own. (Forty unchecked passwords of
  // one account at once are a guesser's pattern, which the login throttle slows by design.)
  constexpr int kThreads = 40;
  std::string room = "user,password,name,department,database\n";
  for (int t = 0; t < kThreads; ++t)
    room += "r" + std::to_string(t) + ",pw" + std::to_string(t) + ",R,c101,zododi\n";
  WriteFile(dir / "room.csv", room);
  examserver::ImportCandidates(*store, dir / "room.csv", examserver::CsvEncoding::Utf8, 1000);
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string user = "r" + std::to_string(t);
      std::vector<Rec> recs;
      for (int q = 0; q < 5; ++q)
        recs.push_back({user, std::to_string(t * 10 + q), "c101", "answer " + std::to_string(t)});
      HttpReply r = PostForm(inputUrl(), FormBatch(recs, user, "pw" + std::to_string(t)));
      if (Accepted(r))
        ++accepted;
      else
        ADD_FAILURE() << user << ": " << examserver::Utf8FromGbkLossy(r.body);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(accepted.load(), kThreads);
  EXPECT_EQ(store->countAnswers(), kThreads * 5);
}

// Every test above runs on each storage.
INSTANTIATE_TEST_SUITE_P(Storage, ExamServerSmallLimit, ::testing::ValuesIn(kStorages),
                         StorageName);
