#pragma once
// A real exam-server (in-process, real sockets on 127.0.0.1) seeded with a few candidates and
// papers, on each storage: a real SQLite file, and a real PostgreSQL database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "http_helpers.h"
#include "pg_cluster.h"
#include "server.h"
#include "store/store.h"

namespace examtest {

inline std::filesystem::path MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "exam-server-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A GBK paper of at least 1000 bytes with Chinese text, so that byte-exact delivery matters.
inline std::string SamplePaper(const std::string& title) {
  std::string p = Gbk("<html><head><title>" + title + "</title></head><body>\r\n");
  for (int i = 1; i <= 6; ++i) {
    p += "<!--NewQuestion ID=" + std::to_string(i) + " doc_no=" + std::to_string(1000 + i) + "-->" +
         Gbk("<p>第" + std::to_string(i) + "题：选择正确的答案。</p>") + "\r\n" + Gbk("※※※※※※") +
         "\r\n" + Gbk("◎A 北京 ◎B 上海 ◎C 广州") + "\r\n";
  }
  p += "</body></html>\r\n";
  while (p.size() < 1500) p += Gbk("<!-- 填充 -->\r\n");
  return p;
}

// Names the storage in the test's name: .../sqlite, .../postgresql.
inline std::string StorageName(const ::testing::TestParamInfo<const char*>& info) {
  return info.param;
}

// A new storage of the given kind in dir: its --data value.
inline std::string NewStorage(const std::string& kind, const std::filesystem::path& dir) {
  if (kind == "postgresql") return PgCluster::get().createDatabase();
  return (dir / "exam.db").string();
}

// Runs statements on the storage through a connection of its own, as another process would.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& location);
  ~OtherConnection();
  void exec(const std::string& sql);
  // The rows of a query, each column as text (NULL as "").
  std::vector<std::vector<std::string>> rows(const std::string& sql);

 private:
  void* m_sqlite = nullptr;
  void* m_pg = nullptr;
};

class ExamServerHttp : public ::testing::TestWithParam<const char*> {
 protected:
  bool postgres() const { return std::string(GetParam()) == "postgresql"; }
  void SetUp() override {
    dir = MakeTempDir();
    location = NewStorage(GetParam(), dir);
    store = examserver::OpenStore(location);
    // name+password+department of u04 is exactly 103 GBK bytes, the most the banner allows.
    std::string longName(96, 'N');
    WriteFile(dir / "candidates.csv",
              "user,password,name,department,database\n"
              "u01,pw1,张三,c101,zododi\n"
              "李四,口令9,李四,计算机,zododi\n"
              "u03,pw3,王五,c102,exam2\n"
              "u04,pw4," +
                  longName + ",c101,zododi\n");
    examserver::ImportCandidates(*store, dir / "candidates.csv", examserver::CsvEncoding::Utf8,
                                 1000);
    paper101 = SamplePaper("语文");
    paperCs = SamplePaper("计算机基础");
    WriteFile(dir / "p101.htm", paper101);
    WriteFile(dir / "pcs.htm", paperCs);
    examserver::ImportPaper(*store, dir / "p101.htm", "zododi", "c101");
    examserver::ImportPaper(*store, dir / "pcs.htm", "zododi", "计算机");
    WriteFile(dir / "static/images/logo.png", std::string("\x89PNG\r\n\x1a\nfake", 12));
    WriteFile(dir / "secret.txt", "top secret");
    examserver::ServerOptions options;
    options.staticDir = dir / "static";
    options.log = false;
    options.bodyLimit = bodyLimit();
    adjust(options);
    server = std::make_unique<examserver::Server>(*store, options);
    server->start();
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }

  void TearDown() override {
    server.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }

  virtual uint64_t bodyLimit() const { return 64ull * 1024 * 1024; }
  virtual void adjust(examserver::ServerOptions&) const {}

  std::string inputUrl() const { return base + "/cgi-bin/input?%B4%F0%BE%ED"; }
  std::string loginUrl() const { return base + "/cgi-bin/login?ZEPHRAN6.2"; }

  std::filesystem::path dir;
  std::string location;  // the storage: a SQLite file or a postgresql:// address
  std::unique_ptr<examserver::Store> store;
  std::unique_ptr<examserver::Server> server;
  std::string base;
  std::string paper101, paperCs;
};

}  // namespace examtest
