#pragma once
// The HTTP client behind IdHTTP1: one libcurl easy handle kept for the process, with its
// in-memory cookie store. URLs are GBK; non-ASCII bytes go out percent-encoded.
#include <memory>
#include <stdexcept>
#include <vector>

#include "http/server_trust.h"
#include "util/text.h"

namespace exam {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server's certificate is not one the trust takes: nothing was sent.
class CertificateError : public HttpError {
 public:
  using HttpError::HttpError;
};

struct FormPart {
  Text name;
  Text value;  // a text part's content
  bool isFile = false;
  Text filePath;     // a file part: the file sent, and the file name given
  Text contentType;  // a file part's content type
};

// Defaults of the settings: enough for a 200 MB paper over a slow school network
// (10 Mbit/s takes under three minutes for it).
inline constexpr int kDefaultDeadlineMs = 300000;
inline constexpr long long kDefaultMaxReplyBytes = 256ll * 1024 * 1024;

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
  // Connects to an https:// server and checks its certificate by the trust, sending no
  // request: CertificateError when it is refused, HttpError when the server cannot be reached.
  void checkCertificate(const Text& url);
  // Closes a kept-alive connection; nothing when none is open.
  void disconnect();

  // No data for this long ends a request with an error (not a limit on the whole transfer).
  int readTimeoutMs = 9000;
  // The whole request, connection to last byte, may take no longer than this: a server that
  // trickles a byte now and then must not hold the window for ever. 0: no limit.
  int deadlineMs = kDefaultDeadlineMs;
  // A reply body larger than this ends the request with an error. 0: no limit.
  long long maxReplyBytes = kDefaultMaxReplyBytes;
  Text userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  Text accept = "text/html, */*";
  // Which certificates an https:// server may show (exam.ini fingerprint= and ca=).
  ServerTrust trust;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace exam
