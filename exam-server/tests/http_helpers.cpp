#include "http_helpers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "gbk.h"
#include "loopback.h"
#include "util/percent.h"

namespace examtest {

using exam::PercentEncode;

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

HttpReply Perform(CURL* curl, const std::string& url) {
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (type) reply.contentType = type;
  return reply;
}

struct Easy {
  CURL* h = curl_easy_init();
  ~Easy() { curl_easy_cleanup(h); }
};

}  // namespace

HttpReply Get(const std::string& url) {
  Easy e;
  return Perform(e.h, url);
}

HttpReply PostForm(const std::string& url, const std::string& body,
                   const std::string& contentType) {
  Easy e;
  curl_slist* headers = nullptr;
  std::string h = "Content-Type: " + contentType;
  headers = curl_slist_append(headers, h.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  try {
    HttpReply r = Perform(e.h, url);
    curl_slist_free_all(headers);
    return r;
  } catch (...) {
    curl_slist_free_all(headers);
    throw;
  }
}

HttpReply PostMultipart(const std::string& url, const std::vector<MimePart>& parts) {
  Easy e;
  curl_mime* mime = curl_mime_init(e.h);
  for (const MimePart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, p.name.c_str());
    curl_mime_data(part, p.value.data(), p.value.size());
    if (p.fileName) curl_mime_filename(part, p.fileName->c_str());
    if (!p.type.empty()) curl_mime_type(part, p.type.c_str());
  }
  curl_easy_setopt(e.h, CURLOPT_MIMEPOST, mime);
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, headers);
  try {
    HttpReply r = Perform(e.h, url);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    return r;
  } catch (...) {
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    throw;
  }
}

std::string SendRaw(unsigned short port, const std::string& bytes, bool halfClose) {
  int fd = ConnectLoopback(port);
  if (fd < 0) throw std::runtime_error("connect failed");
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SendAll(fd, bytes.data(), bytes.size());
  if (halfClose) shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

std::string FormEscape(const std::string& bytes) { return PercentEncode(bytes, "*-._"); }

std::string Gbk(const std::string& utf8) {
  auto g = examserver::GbkFromUtf8Strict(utf8);
  if (!g) throw std::runtime_error("not representable in GBK: " + utf8);
  return *g;
}

}  // namespace examtest
