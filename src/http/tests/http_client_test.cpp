#include "http/http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "threaded_http_server.h"
#include "util/gbk.h"

namespace exam {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Paper-like bytes: GBK text, the euro byte, a NUL and bytes a text layer might mangle.
const std::string kPaper = std::string("\xD5\xC5\xC8\xFD \x80\r\n<p>\x95\x5C</p>\0end\xFF", 20);

FormPart TextPart(const Text& name, const Text& value) {
  FormPart p;
  p.name = name;
  p.value = value;
  return p;
}

void Ok(const HttpRequest&, HttpConnection& c) { c.reply(200, "OK", kPaper); }

TEST(HttpClient, GetReturnsTheBodyByteForByteWithTheSetHeaders) {
  ThreadedHttpServer server(Ok);
  HttpClient http;
  EXPECT_EQ(http.get(server.url("/paper")), kPaper);
  http.userAgent = "Probe/1.0";
  http.accept = "text/plain";
  EXPECT_EQ(http.get(server.url("/paper")), kPaper);

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/paper");
  EXPECT_EQ(reqs[0].header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(reqs[0].header("accept"), "text/html, */*");
  EXPECT_FALSE(reqs[0].has("content-type"));
  EXPECT_FALSE(reqs[0].has("accept-encoding"));  // bodies come back as they are sent
  EXPECT_EQ(reqs[1].header("user-agent"), "Probe/1.0");
  EXPECT_EQ(reqs[1].header("accept"), "text/plain");
  // One connection, kept alive between the requests.
  EXPECT_EQ(reqs[1].connection, reqs[0].connection);
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, GbkUrlIsPercentEncodedOnTheWire) {
  ThreadedHttpServer server(Ok);
  HttpClient http;
  http.get(server.url("/cgi-bin/input?\xB4\xF0\xBE\xED"));
  http.get(server.url("/cgi-bin/loadhtml/db/exampaper/\xD5\xC5\xC8\xFD/p w/examid:1"));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/cgi-bin/input?%B4%F0%BE%ED");
  EXPECT_EQ(reqs[1].target, "/cgi-bin/loadhtml/db/exampaper/%D5%C5%C8%FD/p%20w/examid:1");
}

TEST(HttpClient, CookiesAreKeptAndSurviveADisconnect) {
  ThreadedHttpServer server([](const HttpRequest& r, HttpConnection& c) {
    if (r.target == "/login")
      c.reply(200, "OK", "in", "Set-Cookie: sid=abc123; Path=/\r\n");
    else
      c.reply(200, "OK", "cookie:" + r.header("cookie"));
  });
  HttpClient http;
  EXPECT_EQ(http.get(server.url("/before")), "cookie:");
  http.get(server.url("/login"));
  EXPECT_EQ(http.get(server.url("/paper")), "cookie:sid=abc123");
  http.disconnect();
  EXPECT_EQ(http.get(server.url("/paper")), "cookie:sid=abc123");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[2].connection, reqs[0].connection);
  EXPECT_NE(reqs[3].connection, reqs[2].connection);  // the disconnect closed the old one
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, DisconnectWithoutAConnectionIsHarmless) {
  HttpClient http;
  http.disconnect();
  http.disconnect();
  ThreadedHttpServer server(Ok);
  EXPECT_EQ(http.get(server.url("/")), kPaper);
}

TEST(HttpClient, ErrorStatusRaises) {
  ThreadedHttpServer server([](const HttpRequest& r, HttpConnection& c) {
    if (r.target == "/missing")
      c.reply(404, "Not Found", "<h1>no</h1>");
    else if (r.target == "/moved")
      c.reply(302, "Found", "elsewhere", "Location: /other\r\n");
    else
      c.reply(500, "Internal Server Error", "");
  });
  HttpClient http;
  try {
    http.get(server.url("/missing"));
    FAIL() << "no error";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "HTTP 404 Not Found");
  }
  EXPECT_THROW(http.postMultipart(server.url("/broken"), {TextPart("a", "1")}), HttpError);
  // Only success is success: a redirect is not followed and its body is no reply.
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    try {
      if (post)
        http.postMultipart(server.url("/moved"), {TextPart("a", "1")});
      else
        http.get(server.url("/moved"));
      FAIL() << "no error";
    } catch (const HttpError& e) {
      EXPECT_STREQ(e.what(), "HTTP 302 Found");
    }
  }
}

// A server that trickles (never silent for a read time-out) or sends more than the client
// takes: each request ends in an error within the deadline, GET and POST alike.
TEST(HttpClient, DeadlineAndSizeCapEndEveryRequest) {
  struct Case {
    const char* name;
    std::function<void(HttpConnection&)> reply;
    const char* error;  // start of the message
  };
  const std::vector<Case> cases = {
      {"a byte every 200 ms, for ever",
       [](HttpConnection& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
         for (int i = 0; i < 100; ++i) {
           c.wait(200);
           c.send("x");
         }
       },
       "Request took too long"},
      {"headers trickled line by line",
       [](HttpConnection& c) {
         c.send("HTTP/1.1 200 OK\r\n");
         for (int i = 0; i < 100; ++i) {
           c.wait(200);
           c.send("X-A: 1\r\n");
         }
       },
       "Request took too long"},
      {"a length over the cap",
       [](HttpConnection& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'p'));
       },
       "Reply too large"},
      {"a body over the cap without a length",
       [](HttpConnection& c) {
         c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         for (int i = 0; i < 10; ++i) c.send(std::string(1000, 'p'));
       },
       "Reply too large"},
  };
  for (const Case& k : cases) {
    ThreadedHttpServer server([&](const HttpRequest&, HttpConnection& c) { k.reply(c); });
    for (bool post : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (post ? " POST" : " GET"));
      HttpClient http;
      http.readTimeoutMs = 1000;
      http.deadlineMs = 1500;
      http.maxReplyBytes = 4096;
      const auto start = Clock::now();
      try {
        if (post)
          http.postMultipart(server.url("/"), {TextPart("a", "1")});
        else
          http.get(server.url("/"));
        FAIL() << "no error";
      } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(k.error, 0), 0u) << e.what();
      }
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
  }
  // Within both limits all is as before.
  ThreadedHttpServer fine(
      [](const HttpRequest&, HttpConnection& c) { c.reply(200, "OK", std::string(4096, 'p')); });
  HttpClient http;
  http.deadlineMs = 1500;
  http.maxReplyBytes = 4096;
  EXPECT_EQ(http.get(fine.url("/")).size(), 4096u);
}

TEST(HttpClient, RefusedConnectionRaises) {
  HttpClient http;
  const int port = UnusedPort();
  EXPECT_THROW(http.get("http://127.0.0.1:" + std::to_string(port) + "/"), HttpError);
  EXPECT_THROW(
      http.postMultipart("http://127.0.0.1:" + std::to_string(port) + "/", {TextPart("a", "1")}),
      HttpError);
}

TEST(HttpClient, SilentServerEndsInAReadTimeOut) {
  ThreadedHttpServer server([](const HttpRequest&, HttpConnection& c) { c.wait(20000); });
  HttpClient http;
  http.readTimeoutMs = 1000;
  const auto start = Clock::now();
  EXPECT_THROW(http.get(server.url("/")), HttpError);
  // Ended by the time-out, long before the server would give up.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(HttpClient, SlowButSteadyReplyIsNoTimeOut) {
  // A byte every 500 ms for 3 s: never 1000 ms without data, though the whole takes longer.
  ThreadedHttpServer server([](const HttpRequest&, HttpConnection& conn) {
    conn.send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    for (const char c : std::string("slowly")) {
      conn.wait(500);
      conn.send(std::string(1, c));
    }
  });
  HttpClient http;
  http.readTimeoutMs = 1000;
  EXPECT_EQ(http.get(server.url("/")), "slowly");
}

TEST(HttpClient, SlowHeadersAreNoTimeOutEither) {
  ThreadedHttpServer server([](const HttpRequest&, HttpConnection& c) {
    for (const std::string& piece :
         {std::string("HTTP/1.1 200 OK\r\n"), std::string("Content-Length: 2\r\n"),
          std::string("X-A: 1\r\n"), std::string("\r\n"), std::string("ok")}) {
      c.wait(600);
      c.send(piece);
    }
  });
  HttpClient http;
  http.readTimeoutMs = 1000;
  EXPECT_EQ(http.get(server.url("/")), "ok");
}

// The parts of a multipart/form-data body, in order.
struct Part {
  std::map<std::string, std::string> headers;  // names in lower case
  std::string data;
};

std::vector<Part> ParseMultipart(const std::string& contentType, const std::string& body) {
  std::vector<Part> parts;
  const size_t b = contentType.find("boundary=");
  if (b == std::string::npos) return parts;
  const std::string delimiter = "--" + contentType.substr(b + 9);
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CR LF
    const size_t headEnd = body.find("\r\n\r\n", pos);
    const size_t next = body.find("\r\n" + delimiter, headEnd);
    if (headEnd == std::string::npos || next == std::string::npos) break;
    Part p;
    size_t h = pos;
    while (h < headEnd) {
      size_t e = body.find("\r\n", h);
      if (e > headEnd) e = headEnd;
      const std::string line = body.substr(h, e - h);
      const size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p.headers[name] = line.substr(colon + 2);
      h = e + 2;
    }
    p.data = body.substr(headEnd + 4, next - headEnd - 4);
    parts.push_back(p);
    pos = next + 2;
  }
  return parts;
}

class MultipartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("http_mp_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(MultipartTest, PartsGoOutInOrderWithFileNameAndType) {
  // A file with a GBK name (答卷.bin) holding binary bytes.
  const std::string content = std::string("GIF89a\0\x01\x80\xFF\r\n--x", 16);
  const fs::path file = dir_ / "\xE7\xAD\x94\xE5\x8D\xB7.bin";
  std::ofstream(file, std::ios::binary) << content;
  const Text gbkPath = GbkPath(file);

  ThreadedHttpServer server(
      [](const HttpRequest&, HttpConnection& c) { c.reply(200, "OK", "accepted"); });
  HttpClient http;
  std::vector<FormPart> parts;
  parts.push_back(TextPart("user", "\xD5\xC5\xC8\xFD"));
  FormPart f;
  f.name = "q3";
  f.isFile = true;
  f.filePath = gbkPath;
  f.contentType = "bin";
  parts.push_back(f);
  parts.push_back(TextPart("answer", "a=1;;b=2"));
  parts.push_back(TextPart("empty", ""));
  EXPECT_EQ(http.postMultipart(server.url("/cgi-bin/input?\xB4\xF0\xBE\xED"), parts), "accepted");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const HttpRequest& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/cgi-bin/input?%B4%F0%BE%ED");
  EXPECT_EQ(r.header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_FALSE(r.has("expect"));
  ASSERT_EQ(r.header("content-type").rfind("multipart/form-data; boundary=", 0), 0u)
      << r.header("content-type");
  const auto got = ParseMultipart(r.header("content-type"), r.body);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].headers.at("content-disposition"), "form-data; name=\"user\"");
  EXPECT_EQ(got[0].data, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(got[1].headers.at("content-disposition"),
            "form-data; name=\"q3\"; filename=\"" + gbkPath + "\"");
  EXPECT_EQ(got[1].headers.at("content-type"), "bin");
  EXPECT_EQ(got[1].data, content);
  EXPECT_EQ(got[2].headers.at("content-disposition"), "form-data; name=\"answer\"");
  EXPECT_EQ(got[2].data, "a=1;;b=2");
  EXPECT_EQ(got[3].data, "");
}

TEST_F(MultipartTest, UnreadableFileFailsBeforeAnythingIsSent) {
  ThreadedHttpServer server(Ok);
  HttpClient http;
  FormPart f;
  f.name = "q1";
  f.isFile = true;
  f.filePath = GbkPath(dir_ / "missing.gif");
  f.contentType = "bin";
  FormPart folder = f;
  folder.filePath = GbkPath(dir_);
  for (const FormPart& p : {f, folder}) {
    try {
      http.postMultipart(server.url("/cgi-bin/input"), {TextPart("a", "1"), p});
      FAIL() << "no error";
    } catch (const HttpError& e) {
      EXPECT_NE(std::string(e.what()).find(p.filePath), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(server.requests().empty());
  // The client is still usable afterwards.
  EXPECT_EQ(http.get(server.url("/")), kPaper);
}

TEST_F(MultipartTest, PostsAndGetsShareTheConnectionAndCookies) {
  ThreadedHttpServer server([](const HttpRequest& r, HttpConnection& c) {
    c.reply(200, "OK", r.method + ":" + r.header("cookie"), "Set-Cookie: s=1\r\n");
  });
  HttpClient http;
  EXPECT_EQ(http.get(server.url("/")), "GET:");
  EXPECT_EQ(http.postMultipart(server.url("/"), {TextPart("a", "1")}), "POST:s=1");
  EXPECT_EQ(http.get(server.url("/")), "GET:s=1");  // back to GET after a POST
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "GET");
  EXPECT_TRUE(reqs[2].body.empty());
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace

}  // namespace exam
