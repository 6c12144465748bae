#pragma once
// The HTTP client behind IdHTTP1: one libcurl easy handle kept for the process, with its
// in-memory cookie store. URLs are GBK; non-ASCII bytes go out percent-encoded.
#include <memory>
#include <stdexcept>
#include <vector>

#include "util/text.h"

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FormPart {
  Text name;
  Text value;          // a text part's content
  bool isFile = false;
  Text filePath;       // a file part: the file sent, and the file name given
  Text contentType;    // a file part's content type
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Body of the reply, byte for byte. HttpError on connection failure, read time-out
  // or an error status.
  Text get(const Text& url);
  // multipart/form-data POST of the parts in order; body of the reply.
  Text postMultipart(const Text& url, const std::vector<FormPart>& parts);
  // Closes a kept-alive connection; nothing when none is open.
  void disconnect();

  // No data for this long ends a request with an error (not a limit on the whole transfer).
  int readTimeoutMs = 9000;
  Text userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  Text accept = "text/html, */*";

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The URL with every byte outside printable ASCII (and blanks) percent-encoded.
Text EncodeUrl(const Text& url);
