#include "http/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "util/gbk.h"
#include "util/percent.h"
#include "util/textfile.h"

namespace exam {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one request, seen by the callbacks.
struct Transfer {
  Text body;
  Text statusLine;  // the last status line ("HTTP/1.1 404 Not Found")
  Clock::time_point started = Clock::now();
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastUp = 0;
  std::chrono::milliseconds readTimeout{9000};
  std::chrono::milliseconds deadline{0};  // 0: none
  long long maxBody = 0;                  // 0: none
  bool timedOut = false;
  bool pastDeadline = false;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->maxBody > 0 && static_cast<long long>(t->body.size() + n) > t->maxBody) {
    t->tooLarge = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, n);
  t->lastActivity = Clock::now();
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  Text line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    t->statusLine = line;
  }
  t->lastActivity = Clock::now();
  return n;
}

// The read time-out: no byte in either direction (headers included) for readTimeout ends
// the request, to the granularity of libcurl's progress calls (well under a second).
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (ulnow != t->lastUp) {
    t->lastUp = ulnow;
    t->lastActivity = now;
  }
  if (now - t->lastActivity >= t->readTimeout) {
    t->timedOut = true;
    return 1;
  }
  if (t->deadline.count() > 0 && now - t->started >= t->deadline) {
    t->pastDeadline = true;
    return 1;
  }
  return 0;
}

// The certificate check of a new connection to the server, when exam.ini names the trust.
struct TlsCheck {
  const ServerTrust* trust = nullptr;
  std::string host;
  bool refused = false;
  std::string why;
};

void AddDer(X509* cert, std::vector<std::string>& der) {
  const int n = i2d_X509(cert, nullptr);
  if (n <= 0) return;
  std::string bytes(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  i2d_X509(cert, &p);
  der.push_back(std::move(bytes));
}

// Takes the place of OpenSSL's chain check: the handshake, and so the request, goes no
// further with a certificate the trust does not take.
int VerifyServer(X509_STORE_CTX* ctx, void* arg) {
  auto* check = static_cast<TlsCheck*>(arg);
  std::vector<std::string> der;
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  if (leaf) AddDer(leaf, der);
  STACK_OF(X509)* shown = X509_STORE_CTX_get0_untrusted(ctx);
  for (int i = 0; shown && i < sk_X509_num(shown); ++i)
    if (X509* c = sk_X509_value(shown, i); c != leaf) AddDer(c, der);
  if (TrustsChain(*check->trust, der, check->host, check->why)) return 1;
  check->refused = true;
  X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* arg) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &VerifyServer, arg);
  return CURLE_OK;
}

// The host of a URL as the certificate names it: no port, an IPv6 address without brackets.
std::string HostOf(const Text& url) {
  std::string host;
  CURLU* u = curl_url();
  char* part = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

// "HTTP 404 Not Found" from "HTTP/1.1 404 Not Found".
Text StatusText(long code, const Text& statusLine) {
  Text reason;
  const size_t sp = statusLine.find(' ');
  if (sp != Text::npos) {
    const size_t sp2 = statusLine.find(' ', sp + 1);
    if (sp2 != Text::npos) reason = statusLine.substr(sp2 + 1);
  }
  Text msg = "HTTP " + std::to_string(code);
  if (!reason.empty()) msg += " " + reason;
  return msg;
}

}  // namespace

struct HttpClient::Impl {
  CURL* easy = nullptr;
  // Cookies live in the share, so that closing the connection (a new easy handle) keeps them.
  CURLSH* share = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  TlsCheck tls;

  Impl() {
    GlobalInit();
    share = curl_share_init();
    if (!share) throw HttpError("HTTP client: cannot set up libcurl");
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    easy = newHandle();
    if (!easy) {
      curl_share_cleanup(share);
      throw HttpError("HTTP client: cannot set up libcurl");
    }
  }

  // The settings a handle keeps for its life. The cookie engine is switched on once per
  // handle: each CURLOPT_COOKIEFILE adds to a list the handle only frees when it is closed
  // (curl_easy_reset would lose it), so the handle is never reset either.
  CURL* newHandle() {
    CURL* h = curl_easy_init();
    if (!h) return nullptr;
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PROXY,
                     "");  // straight to the server, whatever the environment says
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    return h;
  }
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    curl_share_cleanup(share);
  }

  // What changes from request to request; the handle keeps its connection and the share
  // keeps the cookies.
  void prepare(const HttpClient& c, const Text& url, Transfer& t, curl_slist* headers) {
    errorText[0] = '\0';
    const Text wire = PercentEncodeUnsafe(url);
    curl_easy_setopt(easy, CURLOPT_URL, wire.c_str());  // libcurl keeps its own copy
    curl_easy_setopt(easy, CURLOPT_USERAGENT, c.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    const long timeoutMs = c.readTimeoutMs > 0 ? c.readTimeoutMs : 1;
    t.readTimeout = std::chrono::milliseconds(timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    t.deadline = std::chrono::milliseconds(c.deadlineMs > 0 ? c.deadlineMs : 0);
    // libcurl's own limit backs up the progress check, which it may call late.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(c.deadlineMs > 0 ? c.deadlineMs : 0));
    t.maxBody = c.maxReplyBytes > 0 ? c.maxReplyBytes : 0;
    // A reply that announces its length is refused before its body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
    useTrust(c.trust, wire);
    // Not libcurl's low-speed check: it samples the speed once a second and counts body
    // bytes only, so it ends replies that trickle steadily, headers above all. OnProgress
    // keeps the limit instead; libcurl calls it at least about once a second when idle.
  }

  void useTrust(const ServerTrust& trust, const Text& wire) { UseTrust(easy, tls, trust, wire); }

  // With a trust of exam.ini the check is ours alone (the name is part of it; a pinned
  // certificate needs none), and no TLS session is resumed past it.
  static void UseTrust(CURL* easy, TlsCheck& tls, const ServerTrust& trust, const Text& wire) {
    tls = TlsCheck{};
    tls.trust = &trust;
    tls.host = HostOf(wire);
    const bool custom = trust.custom();
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, custom ? 0L : 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, custom ? 0L : 1L);
#ifdef _WIN32
    // The system's authorities are Windows' own store, whichever TLS library libcurl has.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                     custom ? 0L : static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, custom ? &tls : nullptr);
    // A libcurl on another TLS library cannot run the check: then nothing goes out at all.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, custom ? &OnSslContext : nullptr) !=
            CURLE_OK &&
        custom)
      throw CertificateError("this libcurl cannot check the server's certificate");
  }

  Text perform(Transfer& t) {
    t.started = t.lastActivity = Clock::now();
    const CURLcode rc = curl_easy_perform(easy);
    if (rc != CURLE_OK) {
      if (tls.refused) throw CertificateError("The server's certificate is refused: " + tls.why);
      if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
          rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        throw CertificateError("The server's certificate is refused: " +
                               (errorText[0] ? Text(errorText) : Text(curl_easy_strerror(rc))));
      if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("Reply too large (over " + std::to_string(t.maxBody) + " bytes)");
      // libcurl's own limit may strike a moment before the progress check would.
      if (t.pastDeadline ||
          (rc == CURLE_OPERATION_TIMEDOUT && !t.timedOut && t.deadline.count() > 0 &&
           Clock::now() - t.started >= t.deadline * 9 / 10))
        throw HttpError("Request took too long (over " + std::to_string(t.deadline.count() / 1000) +
                        " s)");
      if (t.timedOut || rc == CURLE_OPERATION_TIMEDOUT)
        throw HttpError("Read timed out (" + std::to_string(t.readTimeout.count()) +
                        " ms without data)");
      throw HttpError(errorText[0] ? Text(errorText) : Text(curl_easy_strerror(rc)));
    }
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Only success is success: a redirect's short body is no paper and no answer receipt.
    if (code < 200 || code >= 300) throw HttpError(StatusText(code, t.statusLine));
    return std::move(t.body);
  }

  curl_slist* headers(const HttpClient& c, bool post) {
    curl_slist* h = nullptr;
    h = curl_slist_append(h, ("Accept: " + c.accept).c_str());
    if (post) h = curl_slist_append(h, "Expect:");  // send the body at once, no 100-continue round
    return h;
  }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

Text HttpClient::get(const Text& url) {
  Transfer t;
  curl_slist* h = d->headers(*this, false);
  d->prepare(*this, url, t, h);
  curl_easy_setopt(d->easy, CURLOPT_HTTPGET, 1L);
  try {
    Text body = d->perform(t);
    curl_easy_setopt(d->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(h);
    return body;
  } catch (...) {
    curl_easy_setopt(d->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(h);
    throw;
  }
}

Text HttpClient::postMultipart(const Text& url, const std::vector<FormPart>& parts) {
  // A file that cannot be read fails the request before anything is sent.
  for (const FormPart& p : parts) {
    if (!p.isFile) continue;
    // By its native path (wide characters on Windows), so a Chinese name opens everywhere.
    const std::ifstream f(NativePath(p.filePath), std::ios::binary);
    if (!FileExists(p.filePath) || !f) throw HttpError("Cannot open file \"" + p.filePath + "\"");
  }

  curl_mime* mime = curl_mime_init(d->easy);
  if (!mime) throw HttpError("HTTP client: cannot build the form");
  struct Cleanup {
    Impl* d;
    curl_mime* mime;
    curl_slist* h = nullptr;
    ~Cleanup() {
      curl_easy_setopt(d->easy, CURLOPT_MIMEPOST, nullptr);
      curl_easy_setopt(d->easy, CURLOPT_HTTPHEADER, nullptr);
      curl_mime_free(mime);
      curl_slist_free_all(h);
    }
  } cleanup{d.get(), mime};

  for (const FormPart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, p.name.c_str());
    if (p.isFile) {
      const std::string native = NativePath(p.filePath).string();
      if (curl_mime_filedata(part, native.c_str()) != CURLE_OK)
        throw HttpError("Cannot open file \"" + p.filePath + "\"");
      // The file name sent is the path as given, GBK bytes unchanged.
      curl_mime_filename(part, p.filePath.c_str());
      if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
    } else {
      curl_mime_data(part, p.value.data(), p.value.size());
    }
  }

  Transfer t;
  cleanup.h = d->headers(*this, true);
  d->prepare(*this, url, t, cleanup.h);
  curl_easy_setopt(d->easy, CURLOPT_MIMEPOST, mime);
  return d->perform(t);
}

void HttpClient::checkCertificate(const Text& url) {
  CURL* h = curl_easy_init();
  if (!h) throw HttpError("HTTP client: cannot set up libcurl");
  struct Cleanup {
    CURL* h;
    ~Cleanup() { curl_easy_cleanup(h); }
  } cleanup{h};
  char errorText[CURL_ERROR_SIZE] = {};
  TlsCheck tls;
  const Text wire = PercentEncodeUnsafe(url);
  curl_easy_setopt(h, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // The connection and its TLS handshake, no request.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(readTimeoutMs > 0 ? readTimeoutMs : 1));
  Impl::UseTrust(h, tls, trust, wire);
  const CURLcode rc = curl_easy_perform(h);
  if (tls.refused) throw CertificateError("The server's certificate is refused: " + tls.why);
  if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)
    throw CertificateError("The server's certificate is refused: " +
                           (errorText[0] ? Text(errorText) : Text(curl_easy_strerror(rc))));
  if (rc != CURLE_OK)
    throw HttpError(errorText[0] ? Text(errorText) : Text(curl_easy_strerror(rc)));
}

void HttpClient::disconnect() {
  // A fresh handle: the old one takes its connection with it, the share keeps the cookies.
  CURL* fresh = d->newHandle();
  if (!fresh) return;
  curl_easy_cleanup(d->easy);
  d->easy = fresh;
}

}  // namespace exam
