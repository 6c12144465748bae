// Requests whose framing or fields could mean two things are refused, not guessed at: two
// Content-Length headers that disagree, a NUL byte in a form field's text. And the live page's
// replies tell the browser not to frame them nor sniff their type.
#include <gtest/gtest.h>

#include "gbk.h"
#include "server_fixture.h"

using namespace examtest;

namespace {

std::string Post(const std::string& path, const std::string& type, const std::string& body,
                 const std::string& lengthHeaders) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
         "\r\nConnection: close\r\n" + lengthHeaders + "\r\n" + body;
}

std::string Length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

std::string Sized(const std::string& path, const std::string& type, const std::string& body) {
  return Post(path, type, body, Length(body.size()));
}

std::string Part(const std::string& name, const std::string& value,
                 const std::string& fileName = "") {
  std::string disposition = "form-data; name=\"" + name + "\"";
  if (!fileName.empty()) disposition += "; filename=\"" + fileName + "\"";
  return "--B0uNd\r\nContent-Disposition: " + disposition + "\r\n\r\n" + value + "\r\n";
}

std::string AnswerBody(const std::string& c2Name, const std::string& c2, const std::string& file) {
  return Part("database", "zododi") + Part("uid", "u01") + Part("runid", "pw1") +
         Part("c1", "u01") + Part("c3", "1001") + Part("c6", "c101") + Part(c2Name, c2, file) +
         Part("next_record", "true") + "--B0uNd--\r\n";
}

unsigned Status(const std::string& reply) {
  return reply.rfind("HTTP/1.1 ", 0) == 0 ? static_cast<unsigned>(std::stoi(reply.substr(9, 3)))
                                          : 0;
}

}  // namespace

class ExamServerFraming : public ExamServerHttp {};

TEST_P(ExamServerFraming, AmbiguousRequestsAreRefused) {
  const std::string form = "application/x-www-form-urlencoded";
  const std::string multipart = "multipart/form-data; boundary=B0uNd";
  const std::string login = "user=u01&passwd=pw1&database=zododi";
  const std::string loginPath = "/cgi-bin/login?ZEPHRAN6.2", input = "/cgi-bin/input?%B4%F0%BE%ED";
  const std::string withNul = AnswerBody("c2", std::string("A\0B", 3), "");
  const std::string fileWithNul = AnswerBody("c2", std::string("\x89PNG\0\0\x01", 7), "C:\\A.PNG");
  struct Case {
    const char* what;
    std::string request;
    unsigned status;
    const char* success;  // what an accepted request's page holds
  } cases[] = {
      {"two lengths that disagree",
       Post(loginPath, form, login, Length(login.size()) + Length(login.size() + 40)), 400,
       nullptr},
      {"two lengths that disagree, the first one short",
       Post(loginPath, form, login, Length(8) + Length(login.size())), 400, nullptr},
      {"a GET with two lengths",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
       "Content-Length: 5\r\nConnection: close\r\n\r\nhello",
       400, nullptr},
      {"the same length twice",
       Post(loginPath, form, login, Length(login.size()) + Length(login.size())), 200,
       "LOGIN SUCCESS"},
      {"NUL in the user name", Sized(loginPath, form, "user=u01%00x&passwd=pw1&database=zododi"),
       400, nullptr},
      {"NUL in the password", Sized(loginPath, form, "user=u01&passwd=pw1%00junk&database=zododi"),
       400, nullptr},
      {"NUL in an answer text (url-encoded)",
       Sized(input, form,
             "c1=u01&c3=1001&c6=c101&c2=A%00B&next_record=true&database=zododi&uid=u01&runid=pw1"),
       400, nullptr},
      {"NUL in a multipart text field", Post(input, multipart, withNul, Length(withNul.size())),
       400, nullptr},
      {"NUL in an attachment is its bytes",
       Post(input, multipart, fileWithNul, Length(fileWithNul.size())), 200,
       "\xCD\xEA\xB3\xC9\xA3\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply = SendRaw(server->port(), c.request, false);
    EXPECT_EQ(Status(reply), c.status) << reply.substr(0, 300);
    bool accepted = reply.find(c.success ? c.success : "LOGIN SUCCESS") != std::string::npos ||
                    reply.find("\xCD\xEA\xB3\xC9\xA3\xA1") != std::string::npos;
    EXPECT_EQ(accepted, c.success != nullptr) << reply.substr(0, 300);
  }
  // Only the attachment's batch was stored.
  EXPECT_EQ(store->countSubmissions(), 1);
}

TEST_P(ExamServerFraming, LivePageRepliesAreNeitherFramedNorSniffed) {
  for (const char* path : {"/invigilator/", "/invigilator/state", "/invigilator/nothing"}) {
    SCOPED_TRACE(path);
    std::string reply = SendRaw(server->port(),
                                std::string("GET ") + path +
                                    " HTTP/1.1\r\nHost: x\r\nConnection: close"
                                    "\r\n\r\n",
                                false);
    std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Security-Policy: frame-ancestors 'none'"), std::string::npos)
        << head;
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, ExamServerFraming, ::testing::Values("sqlite"), StorageName);
