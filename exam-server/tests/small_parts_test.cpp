// The parts of a multipart batch stay in memory while they are small; only a part that grows
// past the in-memory size goes on in an upload file. The upload folder here cannot hold a file
// (it is a plain file), so a batch that needed one fails and one that did not is stored.
#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

class ExamServerBrokenUploadDir : public ExamServerHttp {
  void adjust(examserver::ServerOptions& o) const override {
    WriteFile(dir / "not-a-folder", "x");
    o.uploadDir = dir / "not-a-folder";
  }
};

TEST_P(ExamServerBrokenUploadDir, SmallPartsNeedNoUploadFileLargeOnesDo) {
  const std::string kDone = Gbk("完成！");
  struct Case {
    const char* what;
    size_t fileBytes, textBytes;
    bool stored;
  } cases[] = {
      {"600-byte answers as file parts", 600, 600, true},
      {"a file part just under 64 KiB", 64 * 1024 - 1, 10, true},
      {"a file part past 64 KiB", 64 * 1024 + 1, 10, false},
      {"a long text part", 10, 200 * 1024, false},
  };
  int64_t batches = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MimePart> parts = {{"database", "zododi"}, {"uid", "u01"}, {"runid", "pw1"}};
    for (int q = 1; q <= 20; ++q) {
      parts.push_back({"c1", "u01"});
      parts.push_back({"c3", std::to_string(1000 + q)});
      parts.push_back({"c6", "c101"});
      if (q % 2)
        parts.push_back({"c2", std::string(c.fileBytes, char('a' + q)),
                         "C:\\TEMP\\ANSWER" + std::to_string(q) + ".TXT", "bin"});
      else
        parts.push_back({"c2/txt", std::string(c.textBytes, char('a' + q))});
      parts.push_back({"next_record", "true"});
    }
    // A body whose upload file fails is cut off without a reply.
    std::string reply;
    try {
      reply = PostMultipart(inputUrl(), parts).body;
    } catch (const std::exception& e) {
      reply = e.what();
    }
    EXPECT_EQ(reply.find(kDone) != std::string::npos, c.stored)
        << examserver::Utf8FromGbkLossy(reply).substr(0, 300);
    if (c.stored) ++batches;
    EXPECT_EQ(store->countSubmissions(), batches);
    if (!c.stored) continue;
    // What was kept in memory is stored byte for byte.
    for (const auto& a : examserver::CollectAnswers(*store, false, "zododi")) {
      int q = std::stoi(a.docNo) - 1000;
      EXPECT_EQ(a.answer, std::string(q % 2 ? c.fileBytes : c.textBytes, char('a' + q))) << q;
    }
  }
  EXPECT_EQ(server->bodyMemoryHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Storage, ExamServerBrokenUploadDir, ::testing::ValuesIn(kStorages),
                         StorageName);

}  // namespace
