#pragma once
// Small libcurl and socket helpers for speaking real HTTP to the server under test.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <vector>

namespace examtest {

struct HttpReply {
  long status = 0;
  std::string body;
  std::string contentType;
};

struct MimePart {
  std::string name;
  std::string value;                    // text, or the file's bytes
  std::optional<std::string> fileName;  // set: a file part
  std::string type;                     // content type of a file part ("" = none)
};

HttpReply Get(const std::string& url);
HttpReply PostForm(const std::string& url, const std::string& body,
                   const std::string& contentType = "application/x-www-form-urlencoded");
HttpReply PostMultipart(const std::string& url, const std::vector<MimePart>& parts);
// Sends raw bytes on a fresh connection, optionally closing before the declared body is
// complete; returns what the server answered (maybe nothing).
std::string SendRaw(unsigned short port, const std::string& bytes, bool halfClose = true);

// Percent-encodes every byte outside [A-Za-z0-9*-._].
std::string FormEscape(const std::string& bytes);
std::string Gbk(const std::string& utf8);  // throws when not representable

}  // namespace examtest
