// Static pictures, import checks and export, and the command line of the real binary.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gbk.h"
#include "json_text.h"
#include "loopback.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

struct RunResult {
  int status;
  std::string out;
};

// Runs the real exam-server binary with a shell command line; stdout and stderr together.
RunResult RunServer(const std::string& args) {
  std::string cmd = std::string(EXAM_SERVER_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// `exam-server serve --port 0 --quiet` as a child process, optionally under a descriptor limit;
// stopped with SIGTERM by stop(), which gives its exit status.
struct ServeProcess {
  pid_t pid = -1;
  int out = -1;
  std::string port;

  ServeProcess(const std::filesystem::path& data, const rlimit* files = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      if (files) setrlimit(RLIMIT_NOFILE, files);
      std::string d = data.string();
      execl(EXAM_SERVER_BIN, EXAM_SERVER_BIN, "serve", "--data", d.c_str(), "--port", "0",
            "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) port = line.substr(prefix.size());
  }
  int stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ~ServeProcess() {
    stop();
    close(out);
  }
};

// What a new connection gets for a GET within 10 s: the status line, "closed" when the server
// turned it away, or "no answer".
std::string Probe(unsigned short port) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return "closed";
  const char req[] = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  std::string got = "no answer";
  if (poll(&p, 1, 10000) == 1) {
    char buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    got = n > 0 ? std::string(buf, static_cast<size_t>(n)).substr(0, 15) : "closed";
  }
  close(fd);
  return got;
}

}  // namespace

TEST_P(ExamServerHttp, StaticFilesAreServedFromTheFolderOnly) {
  HttpReply logo = Get(base + "/images/logo.png");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.contentType, "image/png");
  EXPECT_EQ(logo.body, ReadFile(dir / "static/images/logo.png"));
  // A link inside the folder that leads out of it.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "static/images/link.txt");
  const char* attempts[] = {
      "/../secret.txt",
      "/images/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/images/%2E%2E/%2E%2E/secret.txt",
      "/images%2F..%2F..%2Fsecret.txt",
      "/images/..%5C..%5Csecret.txt",
      "/.%2e/secret.txt",
      "/images/link.txt",
      "//etc/passwd",
      "/images/logo.png%00.txt",
      "/images/",
      "/images/.hidden",
      "/nonexistent.png",
  };
  for (const char* path : attempts) {
    SCOPED_TRACE(path);
    // Sent raw: curl would tidy the dot segments before they reach the server.
    std::string reply = SendRaw(server->port(), std::string("GET ") + path +
                                                    " HTTP/1.1\r\nHost: x\r\n"
                                                    "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << reply.substr(0, 100);
    EXPECT_EQ(reply.find("top secret"), std::string::npos);
    EXPECT_EQ(reply.find("root:"), std::string::npos);
  }
}

TEST_P(ExamServerHttp, OversizedRequestHeadsAreRefusedAndServingGoesOn) {
  struct Case {
    const char* what;
    std::string request;
    const char* status;  // the reply's start; empty: anything but a success
  } cases[] = {
      {"request line of 300 KB",
       "GET /" + std::string(300 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
      {"header of 300 KB",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(300 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"not HTTP at all", std::string(1000, '\x01') + "\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply = SendRaw(server->port(), c.request);
    if (*c.status)
      EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply.substr(0, 100);
    else
      EXPECT_NE(reply.rfind("HTTP/1.1 2", 0), 0u) << reply.substr(0, 100);
  }
  EXPECT_EQ(Get(base + "/images/logo.png").status, 200);
}

TEST(ExamServerStaticPath, KeepsPlainSegmentsOnly) {
  EXPECT_EQ(examserver::SafeStaticPath("/images/x.png")->generic_string(), "images/x.png");
  EXPECT_EQ(examserver::SafeStaticPath("/a/b-c_d.1.gif")->generic_string(), "a/b-c_d.1.gif");
  for (const char* bad : {"", "x.png", "/", "/a//b", "/../x", "/a/..", "/.x", "/a%2F..%2Fb",
                          "/a%00", "/%", "/a%zz", "/a\\b", "/a b", "/%E4%B8%AD"})
    EXPECT_FALSE(examserver::SafeStaticPath(bad).has_value()) << bad;
}

TEST(JsonString, ForTheExportAndForAPage) {
  struct Case {
    std::string text, exported, inPage;
  } cases[] = {
      {"plain 张三", "\"plain 张三\"", "\"plain 张三\""},
      {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\"", "\"a \\\"b\\\" \\\\ c\""},
      {"1\r\n\t2\x01", "\"1\\r\\n\\t2\\u0001\"", "\"1\\r\\n\\t2\\u0001\""},
      // In a page no text may close the script element or start markup.
      {"</script>&\x7f", "\"</script>&\x7f\"", "\"\\u003c/script\\u003e\\u0026\\u007f\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(examserver::JsonString(c.text), c.exported) << c.text;
    EXPECT_EQ(examserver::JsonString(c.text, true), c.inPage) << c.text;
  }
}

TEST(ExamServerImport, BadInputNamesTheLineAndImportsNothing) {
  auto dir = MakeTempDir();
  auto store = examserver::OpenStore((dir / "d.db").string());
  struct Case {
    const char* what;
    std::string csv;
    std::string expected;  // part of the message
  } cases[] = {
      {"too few fields", "u1,p1,Name,c1,db\nu2,p2,Name,c1\n", ":2: expected 5 fields"},
      {"empty password", "u1,,Name,c1,db\n", ":1: password is empty"},
      {"comma in a quoted password", "u1,\"p,1\",Name,c1,db\n", ":1: password contains"},
      {"slash in a user", "a/b,p1,Name,c1,db\n", ":1: user contains"},
      // User names become part of the client's answer file names: what Windows refuses there.
      {"colon in a user", "u0,p0,A,c1,db\nd:x,p1,Name,c1,db\n",
       ":2: user contains the character ':'"},
      {"star in a user", "a*b,p1,Name,c1,db\n", ":1: user contains the character '*'"},
      {"bar in a user", "a|b,p1,Name,c1,db\n", ":1: user contains the character '|'"},
      {"question mark in a user", "a?b,p1,Name,c1,db\n", ":1: user contains the character '?'"},
      {"quote in a user", "\"a\"\"b\",p1,Name,c1,db\n", ":1: user contains the character '\"'"},
      {"angle brackets in a user", "a<b>,p1,Name,c1,db\n", ":1: user contains the character '<'"},
      {"backslash in a user", "a\\b,p1,Name,c1,db\n", ":1: user contains the character '\\'"},
      {"tab in a user", "a\tb,p1,Name,c1,db\n", ":1: user contains a control character"},
      {"escape in a user",
       "a\x1b"
       "b,p1,Name,c1,db\n",
       ":1: user contains a control character"},
      {"delete in a user",
       "a\x7f"
       "b,p1,Name,c1,db\n",
       ":1: user contains a control character"},
      {"markup in a name", "#c\nu1,p1,<b>X</b>,c1,db\n", ":2: name contains"},
      {"unterminated quote", "u1,p1,\"Name,c1,db\n", ":1: unterminated quote"},
      {"duplicate", "u1,p1,A,c1,db\nu2,p2,B,c1,db\nu1,p3,C,c1,db\n",
       ":3: user u1 of database db already on line 1"},
      {"banner too long", "u1,p1," + std::string(100, 'N') + ",c1,db\n",
       ":1: name, password and department"},
      {"not UTF-8", "u1,p1,\xD5\xC5\xC8\xFD,c1,db\n", "not valid UTF-8"},
      {"only a header", "user,password,name,department,database\n", "no candidates"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = dir / ("c" + std::to_string(i++) + ".csv");
    WriteFile(file, c.csv);
    try {
      examserver::ImportCandidates(*store, file, examserver::CsvEncoding::Utf8, 1000);
      ADD_FAILURE() << "imported";
    } catch (const examserver::ImportError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    }
  }
  EXPECT_TRUE(store->listCandidates("").empty());
  try {
    examserver::ImportCandidates(*store, dir / "missing.csv", examserver::CsvEncoding::Utf8, 1000);
    ADD_FAILURE() << "imported a missing file";
  } catch (const examserver::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.csv: no such file"), std::string::npos);
  }
  // GBK input with --encoding gbk; the same bytes as UTF-8 were refused above.
  WriteFile(dir / "gbk.csv", "u1,p1,\xD5\xC5\xC8\xFD,c1,db\n");
  EXPECT_EQ(
      examserver::ImportCandidates(*store, dir / "gbk.csv", examserver::CsvEncoding::Gbk, 1000),
      1u);
  auto list = store->listCandidates("");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "张三");
  auto cand = store->findCandidate("db", "u1");
  ASSERT_TRUE(cand);
  EXPECT_EQ(cand->passwordHash.find("p1"), std::string::npos);
  EXPECT_TRUE(examserver::VerifyPassword("p1", cand->passwordHash));
  EXPECT_FALSE(examserver::VerifyPassword("p2", cand->passwordHash));
  std::filesystem::remove_all(dir);
}

TEST(ExamServerImport, RefusesWhatIsNotAPaper) {
  auto dir = MakeTempDir();
  auto store = examserver::OpenStore((dir / "d.db").string());
  std::string good = SamplePaper("test");
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"not GBK", good + "\xFF\xFF", "not valid GBK"},
      {"too short", Gbk("<!--NewQuestion ID=1 doc_no=1-->短"), "only"},
      {"no question marker", std::string(1200, 'x'), "NewQuestion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "p.htm", c.bytes);
    try {
      examserver::ImportPaper(*store, dir / "p.htm", "db", "c1");
      ADD_FAILURE() << "imported";
    } catch (const examserver::ImportError& e) {
      EXPECT_NE(std::string(e.what()).find((dir / "p.htm").string()), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(examserver::ImportPaper(*store, dir / "none.htm", "db", "c1"),
               examserver::ImportError);
  EXPECT_FALSE(store->paper("db", "c1"));
  std::filesystem::remove_all(dir);
}

TEST_P(ExamServerHttp, ExportWritesCurrentAnswersAndAttachments) {
  auto parts =
      std::vector<MimePart>{{"database", "zododi"},
                            {"uid", "u01"},
                            {"runid", "pw1"},
                            {"c1", "u01"},
                            {"c3", "1001"},
                            {"c6", "c101"},
                            {"c2", "ATTACHED\x01\x02", std::string("C:\\..\\EVIL NAME.BIN"), "bin"},
                            {"next_record", "true"}};
  ASSERT_EQ(PostMultipart(inputUrl(), parts).status, 200);
  std::string form = "c1=u01&c3=1002&c6=c101&c2=" + FormEscape(Gbk("第一次,\"引号\"")) +
                     "&next_record=true&database=zododi&uid=u01&runid=pw1";
  ASSERT_EQ(PostForm(inputUrl(), form).status, 200);
  form = "c1=u01&c3=1002&c6=c101&c2=" + FormEscape(Gbk("第二次")) +
         "&next_record=true&database=zododi&uid=u01&runid=pw1";
  ASSERT_EQ(PostForm(inputUrl(), form).status, 200);

  EXPECT_EQ(
      examserver::ExportAnswers(*store, dir / "out", examserver::ExportFormat::Csv, false, ""), 2u);
  std::string csv = ReadFile(dir / "out/answers.csv");
  EXPECT_NE(csv.find("zododi,u01,张三,1002,c101,text,第二次,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("第一次"), std::string::npos);
  size_t at = csv.find("attachments/");
  ASSERT_NE(at, std::string::npos);
  std::string rel = csv.substr(at, csv.find(',', at) - at);
  EXPECT_EQ(rel.find(".."), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out" / rel), "ATTACHED\x01\x02");

  EXPECT_EQ(
      examserver::ExportAnswers(*store, dir / "hist", examserver::ExportFormat::Json, true, ""),
      3u);
  std::string json = ReadFile(dir / "hist/answers.json");
  EXPECT_NE(json.find("\"answer\": \"第一次,\\\"引号\\\"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"current\": false"), std::string::npos);
  EXPECT_NE(json.find("\"name\": \"张三\""), std::string::npos);
}

TEST(ExamServerCli, ServePrintsItsPortAndImportErrorsAreNamed) {
  auto dir = MakeTempDir();
  for (const char* cmd :
       {"serve", "import-candidates", "import-paper", "list", "export", "unlock"}) {
    RunResult help = RunServer(std::string(cmd) + " --help");
    EXPECT_EQ(help.status, 0) << cmd;
    EXPECT_NE(help.out.find("usage: exam-server"), std::string::npos) << cmd;
  }
  WriteFile(dir / "bad.csv", "u1,p1,A,c1,db\nu2,p2\n");
  RunResult bad = RunServer("import-candidates --data " + (dir / "d.db").string() + " " +
                            (dir / "bad.csv").string());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("bad.csv:2:"), std::string::npos) << bad.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "d.db"));
  RunResult missing = RunServer("import-paper --data " + (dir / "d.db").string() +
                                " --database db --exam c1 " + (dir / "nope.htm").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("nope.htm: no such file"), std::string::npos) << missing.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "d.db"));

  // Bad option values and data files that are not data files are named in the message.
  WriteFile(dir / "good.csv", "u1,p1,A,c1,db\n");
  WriteFile(dir / "text.db", std::string(4096, 'x'));
  const std::string good = (dir / "good.csv").string(), text = (dir / "text.db").string();
  struct Case {
    std::string args;
    int status;
    std::string expected;
  } cases[] = {
      {"import-candidates --data " + (dir / "d.db").string() + " --kdf-iterations many " + good, 2,
       "--kdf-iterations: not a whole number from 1000"},
      {"import-candidates --data " + (dir / "d.db").string() + " --kdf-iterations 5000x " + good, 2,
       "--kdf-iterations: not a whole number"},
      {"import-candidates --data " + (dir / "d.db").string() +
           " --kdf-iterations 99999999999999999999 " + good,
       2, "--kdf-iterations: not a whole number"},
      {"serve --data " + (dir / "d.db").string() + " --port 65536", 2,
       "--port: not a whole number from 0 to 65535: 65536"},
      {"serve --data " + (dir / "d.db").string() + " --body-limit 0", 2,
       "--body-limit: not a whole number from 1 to 4096: 0"},
      {"serve --data " + (dir / "d.db").string() + " --body-limit 64k", 2,
       "--body-limit: not a whole number from 1 to 4096: 64k"},
      {"list --data " + text, 1, "data file " + text + ": file is not a database"},
      {"export --data " + text + " --out " + (dir / "o").string(), 1,
       "data file " + text + ": file is not a database"},
      // A mistyped data file is named, not taken for an empty one (and not created).
      {"list --data " + (dir / "d.db").string(), 1,
       "data file " + (dir / "d.db").string() + ": no such file"},
      {"export --data " + (dir / "d.db").string() + " --out " + (dir / "o").string(), 1,
       "data file " + (dir / "d.db").string() + ": no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunServer(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "d.db"));

  // serve --port 0: the first stdout line names the port, and the server answers there.
  ServeProcess serve(dir / "d.db");
  ASSERT_FALSE(serve.port.empty());
  HttpReply r = PostForm("http://127.0.0.1:" + serve.port + "/cgi-bin/login?ZEPHRAN6.2",
                         "user=u1&passwd=p1&database=db");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(examserver::Utf8FromGbkLossy(r.body).find("数据库"), std::string::npos);
  EXPECT_EQ(serve.stop(), 0);
  std::filesystem::remove_all(dir);
}

TEST(ExamServerCli, ConnectionsUpToTheDescriptorLimitAndNoHangPastIt) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1024) GTEST_SKIP() << "hard limit too low";
  auto dir = MakeTempDir();
  struct Case {
    const char* what;
    rlimit files;
    int idle;           // connections held open without a request
    const char* probe;  // what one more connection then gets
  } cases[] = {
      // A low soft limit is lifted: 300 clients at once are more than 64 descriptors.
      {"soft limit below the load", {64, 1024}, 300, "HTTP/1.1 200 OK"},
      // A hard limit that cannot be lifted: extra clients are turned away, not left hanging.
      {"hard limit below the load", {64, 64}, 100, "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServeProcess serve(dir / "d.db", &c.files);
    ASSERT_FALSE(serve.port.empty());
    unsigned short port = static_cast<unsigned short>(std::stoi(serve.port));
    std::vector<int> idle;
    for (int i = 0; i < c.idle; ++i) idle.push_back(ConnectLoopback(port));
    EXPECT_EQ(Probe(port), c.probe);
    for (int fd : idle) close(fd);
    // Once the crowd has gone the server answers again.
    std::string again;
    for (int i = 0; i < 50 && again != "HTTP/1.1 200 OK"; ++i) {
      again = Probe(port);
      if (again != "HTTP/1.1 200 OK") usleep(100 * 1000);
    }
    EXPECT_EQ(again, "HTTP/1.1 200 OK");
    EXPECT_EQ(serve.stop(), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(ExamServerCli, ExportAndListHoldOneAttachmentAtATime) {
  auto dir = MakeTempDir();
  const std::string data = (dir / "d.db").string();
  {
    auto store = examserver::OpenStore(data);
    WriteFile(dir / "c.csv", "u1,p1,A,c1,db\nu2,p2,B,c1,db\n");
    examserver::ImportCandidates(*store, dir / "c.csv", examserver::CsvEncoding::Utf8, 1000);
    // Six attachments of 12 MiB: more together than the address space the commands get below.
    std::vector<examserver::AnswerRecord> recs(6);
    for (size_t i = 0; i < recs.size(); ++i) {
      recs[i].c1 = "u1";
      recs[i].c3 = std::to_string(100 + i);
      recs[i].kind = examserver::AnswerRecord::Kind::File;
      recs[i].answer = std::string(12 << 20, static_cast<char>('a' + i));
      recs[i].fileName = "F" + std::to_string(i) + ".BIN";
    }
    store->storeBatch("db", "u1", "multipart", recs, 0);
    examserver::AnswerRecord text;
    text.c1 = "u2";
    text.c3 = "100";
    text.kind = examserver::AnswerRecord::Kind::Text;
    text.answer = "B";
    store->storeBatch("db", "u2", "form", {text}, 0);
  }
  // Runs a command of the real binary within 64 MiB of address space; its exit status.
  auto runLimited = [&](std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
      rlimit space{64u << 20, 64u << 20};
      setrlimit(RLIMIT_AS, &space);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<char*> argv{const_cast<char*>(EXAM_SERVER_BIN)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(EXAM_SERVER_BIN, argv.data());
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    auto out = dir / format;
    EXPECT_EQ(runLimited({"export", "--data", data, "--out", out.string(), "--format", format}), 0);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(out / "attachments")) {
      EXPECT_EQ(std::filesystem::file_size(e.path()), 12u << 20) << e.path();
      ++files;
    }
    EXPECT_EQ(files, 6);
    std::string table = ReadFile(out / (std::string("answers.") + format));
    EXPECT_NE(table.find("F5.BIN"), std::string::npos);
  }
  EXPECT_EQ(runLimited({"list", "--data", data}), 0);
  auto store = examserver::OpenStore(data);
  std::ostringstream list;
  examserver::ListCandidates(*store, "", list);
  EXPECT_EQ(list.str(),
            "database\tuser\tname\tdepartment\tpaper\tanswers\n"
            "db\tu1\tA\tc1\tmissing\t6\n"
            "db\tu2\tB\tc1\tmissing\t1\n");
  std::filesystem::remove_all(dir);
}

class ExamServerCliStorage : public ::testing::TestWithParam<const char*> {
 protected:
  bool postgres() const { return std::string(GetParam()) == "postgresql"; }
  // The storage as the commands name it: --data FILE, or --database postgresql://...
  std::string storageArg(const std::string& location) const {
    return (postgres() ? "--database " : "--data ") + location;
  }
};

TEST_P(ExamServerCliStorage, UnlockListsAndLiftsLocks) {
  auto dir = MakeTempDir();
  std::string data = NewStorage(GetParam(), dir), at = storageArg(data);
  {
    auto store = examserver::OpenStore(data);
    store->lockAccount("zododi", "u01", "10.0.0.7");
    store->lockAccount("zododi", "u02", "10.0.0.8");
    store->lockAccount("exam2", "u01", "10.0.0.9");
  }
  RunResult list = RunServer("unlock " + at);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("zododi\tu01\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\t10.0.0.8"), std::string::npos) << list.out;
  std::string none =
      postgres() ? PgCluster::get().uri("no_such_database") : (dir / "none.db").string();
  struct Case {
    std::string args;
    int status;
    const char* expected;
  } cases[] = {
      {"unlock " + at + " --database zododi --user u01", 0, "unlocked 1 account"},
      {"unlock " + at + " --database zododi --user u01", 1, "u01 is not locked"},
      {"unlock " + at + " --user u01 --all", 2, "--user or --all"},
      {"unlock " + storageArg(none) + " --all", 1,
       postgres() ? "\"no_such_database\" does not exist" : "no such file"},
      {"unlock " + at + " --all", 0, "unlocked 2 accounts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunServer(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
  auto store = examserver::OpenStore(data);
  EXPECT_TRUE(store->lockedAccounts("").empty());
  std::filesystem::remove_all(dir);
}

TEST_P(ExamServerCliStorage, AnExaminationFromImportToExportThroughTheCommands) {
  // Two servers on the storage: a candidate logs in at one and hands in at the other.
  auto dir = MakeTempDir();
  std::string data = NewStorage(GetParam(), dir), at = storageArg(data);
  WriteFile(dir / "c.csv", "user,password,name,department,database\nu01,pw1,张三,c101,zododi\n");
  WriteFile(dir / "p.htm", SamplePaper("语文"));
  struct Step {
    std::string args;
    std::string expected;
  } steps[] = {
      {"import-candidates " + at + " --kdf-iterations 1000 " + (dir / "c.csv").string(),
       "imported 1 candidates"},
      {"import-paper " + at + " --database zododi --exam c101 " + (dir / "p.htm").string(),
       "imported paper"},
      {"list " + at + " --database zododi", "u01"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    RunResult r = RunServer(s.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(s.expected), std::string::npos) << r.out;
  }
  {
    ServeProcess one(data), two(data);
    ASSERT_FALSE(one.port.empty());
    ASSERT_FALSE(two.port.empty());
    HttpReply login = PostForm("http://127.0.0.1:" + one.port + "/cgi-bin/login?ZEPHRAN6.2",
                               "user=u01&passwd=pw1&database=zododi");
    EXPECT_NE(login.body.find("LOGIN SUCCESS"), std::string::npos);
    // The client's last batch: its records and one next_record more.
    HttpReply in = PostForm("http://127.0.0.1:" + two.port + "/cgi-bin/input?%B4%F0%BE%ED",
                            "c1=u01&c3=1001&c6=c101&c2=A&next_record=true&next_record=true&"
                            "database=zododi&uid=u01&runid=pw1");
    EXPECT_NE(examserver::Utf8FromGbkLossy(in.body).find("完成"), std::string::npos)
        << examserver::Utf8FromGbkLossy(in.body);
    // Handed in at the second server: the first one refuses him a new login.
    HttpReply again = PostForm("http://127.0.0.1:" + one.port + "/cgi-bin/login?ZEPHRAN6.2",
                               "user=u01&passwd=pw1&database=zododi");
    EXPECT_EQ(again.body.find("LOGIN SUCCESS"), std::string::npos);
    EXPECT_NE(examserver::Utf8FromGbkLossy(again.body).find("交卷"), std::string::npos);
    EXPECT_EQ(one.stop(), 0);
    EXPECT_EQ(two.stop(), 0);
  }
  RunResult reopen = RunServer("reopen " + at + " --database zododi --user u01");
  EXPECT_NE(reopen.out.find("reopened u01"), std::string::npos) << reopen.out;
  RunResult exp = RunServer("export " + at + " --out " + (dir / "out").string());
  EXPECT_EQ(exp.status, 0) << exp.out;
  EXPECT_NE(exp.out.find("exported 1 answers"), std::string::npos) << exp.out;
  std::string csv = ReadFile(dir / "out" / "answers.csv");
  EXPECT_NE(csv.find("u01"), std::string::npos) << csv;
  std::filesystem::remove_all(dir);
}

TEST(ExamServerCli, AStorageAddressIsCheckedAndItsPasswordNeverShown) {
  // A port where nothing listens: every command names the address, with its password masked.
  std::string closed = "postgresql://exam:s3cret-pw@127.0.0.1:1/exams";
  auto dir = MakeTempDir();
  WriteFile(dir / "c.csv", "u1,p1,A,c1,db\n");
  struct Case {
    std::string args;
    int status;
    std::string expected;
  } cases[] = {
      {"list --data " + closed, 1,
       "cannot connect to PostgreSQL postgresql://exam:***@127.0.0.1:1/exams"},
      {"list --database " + closed, 1, "cannot connect to PostgreSQL"},
      {"serve --database " + closed + " --port 0", 1, "cannot connect to PostgreSQL"},
      {"import-candidates --database " + closed + " " + (dir / "c.csv").string(), 1,
       "cannot connect to PostgreSQL"},
      // Any other --database value is an examination database, which serve does not take.
      {"serve --database zododi --port 0", 2, "--database here takes a postgresql:// address"},
      {"list --data " + (dir / "d.db").string() + " --database " + closed, 2,
       "give the storage once"},
      {"list", 2, "--data FILE (or --database postgresql://...) is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunServer(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Storage, ExamServerCliStorage, ::testing::ValuesIn(kStorages),
                         StorageName);
