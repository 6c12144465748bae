// The disks are kept for honest candidates: one candidate holding attachments open cannot fill
// the upload folder, and below the free-space reserve new attachments are refused with a text
// that asks to try again while logins and small posts go on. On small real file systems
// (tmpfs, mounted as root; the test is skipped elsewhere).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gbk.h"
#include "loopback.h"
#include "server_fixture.h"

using namespace examtest;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

const std::string kDone = "\xCD\xEA\xB3\xC9\xA3\xA1";  // 完成！

// A tmpfs of sizeMib at dir, unmounted when it goes.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, int sizeMib) : m_dir(dir) {
    fs::create_directories(dir);
    std::string opts = "size=" + std::to_string(sizeMib) + "m";
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }
  // A file that leaves about freeMib free on the disk.
  void fillUpTo(int freeMib) {
    fs::space_info s = fs::space(m_dir);
    uint64_t fill =
        s.available > (uint64_t(freeMib) << 20) ? s.available - (uint64_t(freeMib) << 20) : 0;
    WriteFile(m_dir / "filler", std::string(fill, 'f'));
  }
  void unfill() {
    std::error_code ignored;
    fs::remove(m_dir / "filler", ignored);
  }

 private:
  fs::path m_dir;
  bool m_mounted = false;
};

std::string Part(const std::string& name, const std::string& value) {
  return "--B0uNd\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

// An attachment post's head, as the client sends it, up to the attachment's first byte.
std::string AttachmentHead(const std::string& uid, const std::string& pw, uint64_t attachment) {
  std::string body = Part("database", "zododi") + Part("uid", uid) + Part("runid", pw) +
                     Part("c1", uid) + Part("c3", "1001") + Part("c6", "c101") +
                     "--B0uNd\r\nContent-Disposition: form-data; name=\"c2\"; "
                     "filename=\"C:\\BIG.BIN\"\r\nContent-Type: bin\r\n\r\n";
  uint64_t length = body.size() + attachment + 2 + Part("next_record", "true").size() + 10;
  return "POST /cgi-bin/input?%B4%F0%BE%ED HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "multipart/form-data; boundary=B0uNd\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n" + body;
}

std::string Attachment(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  return s;
}

class ExamServerSmallDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    uploads = std::make_unique<SmallDisk>(dir / "uploads", 512);
    dataDisk = std::make_unique<SmallDisk>(dir / "data", 256);
    if (!uploads->mounted() || !dataDisk->mounted()) GTEST_SKIP() << "needs root to mount tmpfs";
    store = examserver::OpenStore((dir / "data" / "exam.db").string());
    WriteFile(dir / "c.csv",
              "user,password,name,department,database\nu01,pw1,张三,c101,zododi\n"
              "u03,pw3,王五,c101,zododi\n");
    examserver::ImportCandidates(*store, dir / "c.csv", examserver::CsvEncoding::Utf8, 1000);
    WriteFile(dir / "p.htm", SamplePaper("语文"));
    examserver::ImportPaper(*store, dir / "p.htm", "zododi", "c101");
    examserver::ServerOptions o;
    o.log = false;
    o.uploadDir = dir / "uploads";
    o.diskReserve = 16ull << 20;
    server = std::make_unique<examserver::Server>(*store, o);
    server->start();
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  void TearDown() override {
    server.reset();
    store.reset();
    uploads.reset();
    dataDisk.reset();
    fs::remove_all(dir);
  }
  HttpReply attachmentPost(const std::string& uid, const std::string& pw, size_t bytes) {
    return PostMultipart(base + "/cgi-bin/input?%B4%F0%BE%ED",
                         {{"database", "zododi"},
                          {"uid", uid},
                          {"runid", pw},
                          {"c1", uid},
                          {"c3", "1001"},
                          {"c6", "c101"},
                          {"c2", Attachment(bytes), std::string("C:\\WORK\\ESSAY.DOC"), "bin"},
                          {"next_record", "true"}});
  }

  fs::path dir;
  std::unique_ptr<SmallDisk> uploads, dataDisk;
  std::unique_ptr<examserver::Store> store;
  std::unique_ptr<examserver::Server> server;
  std::string base;
};

}  // namespace

// Six 63 MiB attachments held open by one candidate with his own password: he gets his share
// of the upload disk (twice the body limit), the rest are refused, and an honest candidate's
// 40 MiB attachment is stored whole meanwhile, on a roomy disk and on a nearly full one.
TEST_F(ExamServerSmallDisks, OneCandidateCannotFillTheUploadFolder) {
  const uint64_t kHeld = 63ull << 20;
  for (int freeMib : {512, 200}) {
    SCOPED_TRACE(std::to_string(freeMib) + " MiB free");
    if (freeMib < 512) uploads->fillUpTo(freeMib);
    std::this_thread::sleep_for(milliseconds(600));  // the free space is looked at twice a second
    uint64_t before = fs::space(dir / "uploads").available;
    std::atomic<bool> release{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> holders;
    for (int i = 0; i < 6; ++i)
      holders.emplace_back([&] {
        int fd = ConnectLoopback(server->port(), "127.0.0.9");
        std::string head = AttachmentHead("u03", "pw3", kHeld);
        bool ok = SendAll(fd, head.data(), head.size());
        std::string chunk(1 << 20, 'x');
        for (uint64_t n = 0; ok && n + chunk.size() < kHeld; n += chunk.size())
          ok = SendAll(fd, chunk.data(), chunk.size());
        ++sent;
        while (!release) std::this_thread::sleep_for(milliseconds(20));
        if (fd >= 0) close(fd);
      });
    while (sent < 6) std::this_thread::sleep_for(milliseconds(20));
    uint64_t held = before - fs::space(dir / "uploads").available;
    EXPECT_LE(held, (2ull * 64 + 2) << 20) << "held " << (held >> 20) << " MiB";
    HttpReply honest = attachmentPost("u01", "pw1", 40u << 20);
    EXPECT_NE(honest.body.find(kDone), std::string::npos)
        << examserver::Utf8FromGbkLossy(honest.body);
    release = true;
    for (auto& t : holders) t.join();
    size_t stored = 0;
    store->forEachAnswer(false, "zododi", [&](const examserver::StoredAnswer& a) {
      if (a.user == "u01") stored = a.answer.size();
    });
    EXPECT_EQ(stored, 40u << 20);
    uploads->unfill();
  }
}

// Below the reserve, on the upload disk or the data file's: a new attachment is refused with a
// text that asks to try again, logins and text answers go on; once space is freed the
// attachment goes in.
TEST_F(ExamServerSmallDisks, BelowTheReserveAttachmentsWaitAndTheRestGoesOn) {
  struct Case {
    const char* what;
    SmallDisk* disk;
  } cases[] = {{"upload folder", uploads.get()}, {"data file", dataDisk.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.disk->fillUpTo(8);
    std::this_thread::sleep_for(milliseconds(600));  // the free space is looked at twice a second
    HttpReply refused = attachmentPost("u01", "pw1", 1u << 20);
    std::string text = examserver::Utf8FromGbkLossy(refused.body);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_NE(text.find("磁盘空间不足"), std::string::npos) << text;
    EXPECT_NE(text.find("稍候重试"), std::string::npos) << text;
    EXPECT_NE(PostForm(base + "/cgi-bin/login?ZEPHRAN6.2", "user=u01&passwd=pw1&database=zododi")
                  .body.find("LOGIN SUCCESS"),
              std::string::npos);
    EXPECT_NE(PostForm(base + "/cgi-bin/input?%B4%F0%BE%ED",
                       "c1=u01&c3=1002&c6=c101&c2=A&next_record=true&database=zododi&uid=u01"
                       "&runid=pw1")
                  .body.find(kDone),
              std::string::npos);
    c.disk->unfill();
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_NE(attachmentPost("u01", "pw1", 1u << 20).body.find(kDone), std::string::npos);
  }
}
