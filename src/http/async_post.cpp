#include "http/async_post.h"

#include <curl/curl.h>

#include <fstream>
#include <mutex>

#include "util/gbk.h"
#include "util/percent.h"
#include "util/textfile.h"

namespace exam {

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user);

}  // namespace

struct AsyncPost::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  State state = State::Idle;
  Text body, error;
  long long maxBody = 0;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};

  Impl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    if (!multi) throw HttpError("HTTP client: cannot set up libcurl");
  }
  ~Impl() {
    drop();
    curl_multi_cleanup(multi);
  }
  void drop() {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    if (mime) curl_mime_free(mime);
    mime = nullptr;
    curl_slist_free_all(headers);
    headers = nullptr;
  }
  void fail(const Text& why) {
    error = why;
    state = State::Failed;
    drop();
  }
};

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<AsyncPost::Impl*>(user);
  const size_t n = size * count;
  if (d->maxBody > 0 && static_cast<long long>(d->body.size() + n) > d->maxBody) {
    d->tooLarge = true;
    return 0;
  }
  d->body.append(data, n);
  return n;
}

}  // namespace

AsyncPost::AsyncPost() : d(std::make_unique<Impl>()) {}
AsyncPost::~AsyncPost() = default;

void AsyncPost::start(const Text& url, const std::vector<FormPart>& parts) {
  d->drop();
  d->body.clear();
  d->error.clear();
  d->tooLarge = false;
  d->maxBody = maxReplyBytes;
  d->state = State::Idle;
  for (const FormPart& p : parts) {
    if (!p.isFile) continue;
    const std::ifstream f(NativePath(p.filePath), std::ios::binary);
    if (!FileExists(p.filePath) || !f) throw HttpError("Cannot open file \"" + p.filePath + "\"");
  }
  d->easy = curl_easy_init();
  if (!d->easy) throw HttpError("HTTP client: cannot set up libcurl");
  CURL* h = d->easy;
  d->mime = curl_mime_init(h);
  for (const FormPart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(d->mime);
    curl_mime_name(part, p.name.c_str());
    if (p.isFile) {
      const std::string native = NativePath(p.filePath).string();
      if (curl_mime_filedata(part, native.c_str()) != CURLE_OK) {
        d->drop();
        throw HttpError("Cannot open file \"" + p.filePath + "\"");
      }
      curl_mime_filename(part, p.filePath.c_str());
      if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
    } else {
      curl_mime_data(part, p.value.data(), p.value.size());
    }
  }
  d->headers = curl_slist_append(nullptr, ("Accept: " + accept).c_str());
  d->headers = curl_slist_append(d->headers, "Expect:");
  const Text wire = PercentEncodeUnsafe(url);
  curl_easy_setopt(h, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d->errorText);
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, d->headers);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, d->mime);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes));
  d->errorText[0] = '\0';
  if (curl_multi_add_handle(d->multi, h) != CURLM_OK) {
    d->drop();
    throw HttpError("HTTP client: cannot start the request");
  }
  d->state = State::Running;
  poll();
}

AsyncPost::State AsyncPost::poll() {
  if (d->state != State::Running) return d->state;
  int running = 0;
  // Never waits: it moves the transfer on as far as the sockets allow now.
  if (curl_multi_perform(d->multi, &running) != CURLM_OK) {
    d->fail("HTTP client: transfer failed");
    return d->state;
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(d->multi, &left)) {
    if (m->msg != CURLMSG_DONE || m->easy_handle != d->easy) continue;
    const CURLcode rc = m->data.result;
    if (rc != CURLE_OK) {
      if (d->tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        d->fail("Reply too large");
      else if (rc == CURLE_OPERATION_TIMEDOUT)
        d->fail("Request took too long (over " + std::to_string(deadlineMs / 1000) + " s)");
      else
        d->fail(d->errorText[0] ? Text(d->errorText) : Text(curl_easy_strerror(rc)));
      return d->state;
    }
    long code = 0;
    curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 300) {
      d->fail("HTTP " + std::to_string(code));
      return d->state;
    }
    d->state = State::Done;
    d->drop();
  }
  return d->state;
}

void AsyncPost::cancel() {
  if (d->state == State::Running) d->fail("cancelled");
}

AsyncPost::State AsyncPost::state() const { return d->state; }
const Text& AsyncPost::body() const { return d->body; }
const Text& AsyncPost::error() const { return d->error; }

}  // namespace exam
