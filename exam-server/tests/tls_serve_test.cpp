// HTTPS in exam-server: make-cert, serve with a certificate from a settings file, plain HTTP
// on the HTTPS port, the redirect port, and the pieces they are made of.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "admin/certificate.h"
#include "admin/settings_file.h"
#include "http_helpers.h"
#include "loopback.h"
#include "server_fixture.h"
#include "transport/redirect_http.h"

using namespace examserver;
using namespace examtest;

namespace {

// The real binary with these arguments; stdout and stderr together, and its exit status.
std::pair<int, std::string> RunBinary(const std::vector<std::string>& args) {
  std::string cmd = EXAM_SERVER_BIN;
  for (const std::string& a : args) cmd += " '" + a + "'";
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// What a connection gets for a request within 5 s: its first bytes, or "nothing".
std::string Ask(unsigned short port, const std::string& request) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "nothing";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1) {
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return got.empty() ? "nothing" : got;
}

TEST(TlsPieces, TheRedirectPointsToTheSameHostOnTheHttpsPort) {
  const struct {
    const char* hostHeader;
    const char* path;
    const char* target;
  } cases[] = {
      {"192.168.10.5:8081", "/cgi-bin/login?ZEPHRAN6.2",
       "https://192.168.10.5:8443/cgi-bin/login?ZEPHRAN6.2"},
      {"exam.school", "/", "https://exam.school:8443/"},
      {"[fe80::1]:8081", "/x", "https://[fe80::1]:8443/x"},
      // A forged host or path cannot put anything into the header or the page.
      {"evil\r\nSet-Cookie: a=b", "/x", "https://10.0.0.1:8443/x"},
      {"", "/a\"><script>", "https://10.0.0.1:8443/a"},
      {"h", "no-slash", "https://h:8443/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostHeader);
    EXPECT_EQ(RedirectTarget(c.hostHeader, "10.0.0.1", 8443, c.path), c.target);
  }
}

TEST(TlsPieces, TheSettingsFileNamesOptionsAndSaysWhichLineIsWrong) {
  const auto dir = MakeTempDir();
  WriteFile(dir / "good.conf",
            "# the room's server\n\nlisten = 0.0.0.0\nport=8443\r\n  data =  /var/lib/x.db  \n"
            "quiet = yes\n");
  const auto settings = ReadSettingsFile((dir / "good.conf").string());
  EXPECT_EQ(
      settings,
      (std::map<std::string, std::string>{
          {"listen", "0.0.0.0"}, {"port", "8443"}, {"data", "/var/lib/x.db"}, {"quiet", "yes"}}));
  WriteFile(dir / "bad.conf", "port = 1\nlisten 0.0.0.0\n");
  try {
    ReadSettingsFile((dir / "bad.conf").string());
    ADD_FAILURE() << "a line without '=' was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadSettingsFile((dir / "missing.conf").string()), std::invalid_argument);
  std::filesystem::remove_all(dir);
}

TEST(TlsMakeCert, WritesAKeyForItsOwnerAndACertificateForTheNameAndAddresses) {
  const auto dir = MakeTempDir();
  const auto [status, out] = RunBinary({"make-cert", "--host", "exam.school", "--ip",
                                        "192.168.10.5,127.0.0.1", "--out", dir.string()});
  ASSERT_EQ(status, 0) << out;
  struct stat key {};
  ASSERT_EQ(stat((dir / "exam-server.key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  const std::string pem = ReadFile(dir / "exam-server.crt");
  // The line for exam.ini is the certificate's own fingerprint.
  EXPECT_NE(out.find("fingerprint=" + CertificateFingerprint(pem) + "\n"), std::string::npos)
      << out;
  EXPECT_TRUE(IsSelfSigned(pem));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_check_host(cert, "exam.school", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "192.168.10.5", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(cert, "192.168.10.6", 0), 0);
  X509_free(cert);
  BIO_free(bio);

  // The workstations pin it: it is not replaced by mistake.
  const auto again = RunBinary({"make-cert", "--host", "exam.school", "--out", dir.string()});
  EXPECT_EQ(again.first, 1) << again.second;
  EXPECT_EQ(ReadFile(dir / "exam-server.crt"), pem);
  const auto forced =
      RunBinary({"make-cert", "--host", "exam.school", "--out", dir.string(), "--force"});
  EXPECT_EQ(forced.first, 0) << forced.second;
  EXPECT_NE(ReadFile(dir / "exam-server.crt"), pem);
  EXPECT_EQ(RunBinary({"make-cert", "--ip", "300.1.1.1", "--out", dir.string()}).first, 2);
  EXPECT_EQ(RunBinary({"make-cert", "--out", dir.string()}).first, 2);
  std::filesystem::remove_all(dir);
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// serve from a settings file with a certificate: HTTPS that a client trusting the
// certificate reaches, nothing for plain HTTP on that port, a redirect page beside it.
TEST(TlsServe, ServesHttpsFromTheSettingsFileAndPlainHttpOnlyPointsToIt) {
  const auto dir = MakeTempDir();
  ASSERT_EQ(RunBinary({"make-cert", "--ip", "127.0.0.1", "--out", dir.string()}).first, 0);
  WriteFile(dir / "exam-server.conf",
            "data = " + (dir / "exam.db").string() + "\nport = 0\nredirect-http = 0\n" +
                "tls-cert = " + (dir / "exam-server.crt").string() +
                "\ntls-key = " + (dir / "exam-server.key").string() + "\nquiet = yes\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string conf = (dir / "exam-server.conf").string();
    execl(EXAM_SERVER_BIN, EXAM_SERVER_BIN, "serve", "--config", conf.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  pollfd p{fds[0], POLLIN, 0};
  while (out.find("plain HTTP on") == std::string::npos || out.back() != '\n') {
    char buf[512];
    if (poll(&p, 1, 10000) != 1) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) << out;
  const auto port = static_cast<unsigned short>(std::stoi(m[1]));
  ASSERT_TRUE(std::regex_search(out, m, std::regex("plain HTTP on 127\\.0\\.0\\.1:(\\d+)"))) << out;
  const auto plainPort = static_cast<unsigned short>(std::stoi(m[1]));
  EXPECT_NE(out.find("ip=https://127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
  const std::string pin = CertificateFingerprint(ReadFile(dir / "exam-server.crt"));
  EXPECT_NE(out.find("put fingerprint=" + pin + " in exam.ini"), std::string::npos) << out;

  // A client that trusts the certificate gets the pages.
  CURL* curl = curl_easy_init();
  std::string body;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/invigilator/";
  const std::string ca = (dir / "exam-server.crt").string();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  EXPECT_EQ(code, 200);
  curl_easy_cleanup(curl);

  // Plain HTTP on the HTTPS port: no HTTP answer at all.
  const std::string form = "user=a&passwd=secret&database=zdd";
  const std::string login =
      "POST /cgi-bin/login?ZEPHRAN6.2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  EXPECT_EQ(Ask(port, login).find("HTTP/"), std::string::npos);
  // The redirect port answers everything with the HTTPS address (the path, not the query),
  // and no login.
  const std::string redirect = Ask(plainPort, login);
  EXPECT_EQ(redirect.rfind("HTTP/1.1 301", 0), 0u) << redirect;
  EXPECT_NE(
      redirect.find("Location: https://127.0.0.1:" + std::to_string(port) + "/cgi-bin/login\r\n"),
      std::string::npos)
      << redirect;
  EXPECT_EQ(redirect.find("ZEPHRAN LOGIN"), std::string::npos);

  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  close(fds[0]);
  // A setting serve does not know is refused, naming it.
  WriteFile(dir / "odd.conf", "data = x.db\nlisen = 0.0.0.0\n");
  const auto odd = RunBinary({"serve", "--config", (dir / "odd.conf").string()});
  EXPECT_EQ(odd.first, 2);
  EXPECT_NE(odd.second.find("unknown setting lisen"), std::string::npos) << odd.second;
  std::filesystem::remove_all(dir);
}

// A service's stop (SIGTERM) while a request's body is still coming in: the request is
// answered, a new connection is not taken, and the server ends well.
TEST(TlsServe, SigtermLetsTheRequestUnderWayFinish) {
  const auto dir = MakeTempDir();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string data = (dir / "exam.db").string();
    execl(EXAM_SERVER_BIN, EXAM_SERVER_BIN, "serve", "--data", data.c_str(), "--port", "0",
          "--quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string line;
  for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) line += c;
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));

  const std::string form = "user=nobody&passwd=secret&database=zododi";
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  const std::string head =
      "POST /cgi-bin/login?ZEPHRAN6.2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form.substr(0, 10);
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  usleep(300 * 1000);
  kill(pid, SIGTERM);
  usleep(500 * 1000);
  EXPECT_EQ(Ask(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), "nothing");  // no newcomer
  const std::string rest = form.substr(10);
  send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  std::string reply;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1) {
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  close(fds[0]);
  std::filesystem::remove_all(dir);
}

}  // namespace
