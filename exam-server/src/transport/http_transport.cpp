#include "transport/http_transport.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace examserver {

struct HttpTransport::Exchange {
  HttpTransport* transport = nullptr;
  HttpRequest request;
  MHD_PostProcessor* pp = nullptr;
  bool replied = false;  // an early reply was queued
  bool tooLarge = false;
  bool tooManyFields = false;
  bool fieldTooLong = false;
  bool overBudget = false;
  bool spoolFailed = false;
  bool nulByte = false;
  bool overShare = false;  // past the candidate's share of the upload files
  bool diskLow = false;
  bool discardAll = false;  // a refused body is read to its end, however long
  bool lastWasEmptyStart = false;
  bool headRead = false;  // the handler has seen the multipart head
  std::optional<uint64_t> declaredLength;
  uint64_t held = 0;                 // bytes reserved in the body budget
  uint64_t uploaded = 0;             // bytes of the sender's share of the upload files
  std::optional<HttpReply> refusal;  // the rest of the body is discarded, then this is the answer
  uint64_t discarded = 0;
};

namespace {

// TLS 1.2 and 1.3 only: what every supported client speaks.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// What of a refused body is read and thrown away so that the client gets the answer page.
constexpr uint64_t kDiscardLimit = 1 << 20;
// A field value past this size goes on in an upload file rather than in memory: a long answer
// text of a url-encoded body as well as an attachment.
constexpr size_t kInMemoryField = 64 * 1024;

// Keep the path as it came so that percent-escapes are decoded per segment, after the split.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

MHD_Result Iterate(void* cls, MHD_ValueKind, const char* key, const char* filename,
                   const char* contentType, const char*, const char* data, uint64_t off,
                   size_t size) {
  auto* x = static_cast<HttpTransport::Exchange*>(cls);
  return x->transport->field(*x, key, filename, contentType, data, off, size) ? MHD_YES : MHD_NO;
}

ConnectionWatch::Entry* WatchEntry(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ConnectionWatch::Entry*>(info->socket_context) : nullptr;
}

// At its own limit the daemon stops accepting and newcomers wait in the backlog for as long as
// the crowd stays; below it, a client past our limit is accepted and closed at once, so that it
// knows.
MHD_Result OnAccept(void* cls, const sockaddr*, socklen_t) {
  return static_cast<HttpTransport*>(cls)->roomForConnection() ? MHD_YES : MHD_NO;
}

void OnDaemonMessage(void* cls, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<HttpTransport*>(cls)->daemonMessage(text);
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  auto* transport = static_cast<HttpTransport*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED)
    transport->connectionOpened(connection, socketContext);
  else
    transport->connectionClosed(socketContext);
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** context) {
  auto* transport = static_cast<HttpTransport*>(cls);
  try {
    return static_cast<MHD_Result>(
        transport->handle(connection, url, method, uploadData, uploadSize, context));
  } catch (const std::exception& e) {
    std::cerr << "exam-server: request failed: " << e.what() << "\n";
    return MHD_NO;
  }
}

void OnCompleted(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode) {
  static_cast<HttpTransport*>(cls)->completed(connection, context);
}

MHD_Result Queue(MHD_Connection* connection, const HttpReply& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  for (const auto& [name, value] : reply.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result rc = MHD_queue_response(connection, reply.status, response);
  MHD_destroy_response(response);
  return rc;
}

std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "";
  char buf[INET6_ADDRSTRLEN] = "";
  if (info->client_addr->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
  } else if (info->client_addr->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(info->client_addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

MHD_Result NoteLength(void* cls, MHD_ValueKind, const char* key, const char* value) {
  if (key && strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
    static_cast<std::vector<std::string>*>(cls)->push_back(value ? value : "");
  return MHD_YES;
}

// Two Content-Length headers that differ: a proxy in front may take the other one and see a
// second request where we see a body.
bool ConflictingLengths(MHD_Connection* connection) {
  std::vector<std::string> lengths;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &NoteLength, &lengths);
  for (const std::string& l : lengths)
    if (l != lengths.front()) return true;
  return false;
}

const char* Header(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

}  // namespace

HttpTransport::HttpTransport(const HttpOptions& options, HttpHandler& handler, RequestLog& log)
    : m_options(options),
      m_handler(handler),
      m_log(log),
      m_budget(m_options.bodyMemoryLimit, m_options.bodyMemoryLimit / 4),
      m_uploads(UINT64_MAX, m_options.uploadPerCandidate ? m_options.uploadPerCandidate
                                                         : 2 * m_options.bodyLimit),
      m_watch(m_options.deadlines) {}

HttpTransport::~HttpTransport() { stop(); }

unsigned HttpTransport::threadCount() const {
  // A few threads polling every connection: a client that holds a connection open costs a
  // descriptor and a little memory, not a thread.
  if (m_options.threads) return m_options.threads;
  return std::clamp(2 * std::max(1u, std::thread::hardware_concurrency()), 8u, 64u);
}

void HttpTransport::start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_options.port);
  if (inet_pton(AF_INET, m_options.listen.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + m_options.listen);
  unsigned threads = threadCount();
  // Every connection holds a descriptor, and every thread two of its own. Past the descriptor
  // limit the daemon cannot accept and its listening threads spin; within the connection
  // limit it turns extra clients away.
  m_connectionLimit = m_options.connectionLimit;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    if (files.rlim_cur < 1024) threads = std::min(threads, 4u);
    rlim_t reserve = 2 * threads + (files.rlim_cur > 128 ? 64 : files.rlim_cur / 2);
    // The daemon's own limit lies a connection per thread above ours (see OnAccept).
    reserve += threads;
    rlim_t room = files.rlim_cur > reserve + threads ? files.rlim_cur - reserve : threads;
    if (room < m_connectionLimit) m_connectionLimit = static_cast<unsigned>(room);
  }
  if (m_options.uploadDir.empty()) m_options.uploadDir = std::filesystem::temp_directory_path();
  // ITC: the daemon can stop listening while its connections go on (stopWhenDone).
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_USE_ITC;
  // HTTPS through the library's GnuTLS; a plain request on this port gets no answer.
  MHD_OptionItem tls[] = {
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_options.tlsCertPem.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_options.tlsKeyPem.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
      {MHD_OPTION_END, 0, nullptr}};
  const bool https = !m_options.tlsCertPem.empty();
  if (https) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
      throw std::runtime_error("this libmicrohttpd has no TLS");
    flags |= MHD_USE_TLS;
  }
  m_watch.start();
  m_daemon = MHD_start_daemon(
      flags, 0, &OnAccept, this, &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &OnDaemonMessage,
      this, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, this, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes,
      nullptr, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT, 60u,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_CONNECTION_LIMIT,
      m_connectionLimit + threads, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      m_options.connectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(256 * 1024), MHD_OPTION_ARRAY, https ? tls : tls + 3, MHD_OPTION_END);
  if (!m_daemon)
    throw std::runtime_error("cannot listen on " + m_options.listen + ":" +
                             std::to_string(m_options.port) +
                             (https ? " (or the certificate and key do not go together)" : ""));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  m_port = info ? info->port : m_options.port;
}

void HttpTransport::stop() {
  if (m_daemon) {
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
  }
  m_watch.stop();
}

void HttpTransport::stopWhenDone(std::chrono::milliseconds grace) {
  if (!m_daemon) return;
  const MHD_socket listening = MHD_quiesce_daemon(m_daemon);
  if (listening != MHD_INVALID_SOCKET) close(listening);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (m_requests.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (m_requests.load() > 0)
    m_log.line("stopping with " + std::to_string(m_requests.load()) + " requests unfinished");
  stop();
}

void HttpTransport::daemonMessage(const std::string& text) {
  // A connection closed on purpose has been logged with its reason already.
  if (text.find("Application reported internal error") != std::string::npos) return;
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m_log.line("http: " + line);
}

void HttpTransport::connectionOpened(MHD_Connection* connection, void** socketContext) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  *socketContext = info ? m_watch.opened(info->connect_fd) : nullptr;
  ++m_open;
}

void HttpTransport::connectionClosed(void** socketContext) {
  m_watch.closed(static_cast<ConnectionWatch::Entry*>(*socketContext));
  *socketContext = nullptr;
  --m_open;
}

void HttpTransport::completed(MHD_Connection* connection, void** context) {
  m_watch.requestDone(WatchEntry(connection));
  auto* x = static_cast<Exchange*>(*context);
  if (!x) return;
  --m_requests;
  if (x->pp) MHD_destroy_post_processor(x->pp);
  x->request.fields.clear();
  m_budget.release(x->request.peer, x->held);
  m_uploads.release(x->request.sender, x->uploaded);
  delete x;
  *context = nullptr;
}

int HttpTransport::handle(MHD_Connection* connection, const char* url, const char* method,
                          const char* uploadData, size_t* uploadSize, void** context) {
  auto* x = static_cast<Exchange*>(*context);
  if (!x) return begin(connection, url, method, context);
  if (x->replied) {  // the rest of a refused body is discarded
    *uploadSize = 0;
    return MHD_YES;
  }
  // A connection shut down past its deadline may still bring what the client had sent before;
  // it is not handled, since its reply could not go out: a batch stored then would be stored
  // again when the client, having seen no reply, sends it once more.
  if (*uploadSize > 0) {
    if (!m_watch.bodyBytes(WatchEntry(connection), *uploadSize)) return notHandled(*x);
    return readBody(*x, uploadData, uploadSize);
  }
  if (!m_watch.working(WatchEntry(connection))) return notHandled(*x);
  return finish(connection, *x);
}

int HttpTransport::notHandled(Exchange& x) {
  m_log.line("not handled " + x.request.method + " " + x.request.rawUrl + " from " +
             x.request.peer + ": connection closed past its deadline");
  releaseBody(x);
  return MHD_NO;
}

// The headers are in: the request is set up, and a body that will not be read is refused now.
int HttpTransport::begin(MHD_Connection* connection, const char* url, const char* method,
                         void** context) {
  auto* x = new Exchange;
  *context = x;
  ++m_requests;
  x->transport = this;
  HttpRequest& r = x->request;
  r.peer = PeerAddress(connection);
  r.rawUrl = url;
  r.method = method;
  r.post = r.method == "POST";
  m_watch.headersDone(WatchEntry(connection), r.post);
  if (const char* c =
          MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, m_handler.cookieName()))
    r.cookie = c;
  if (ConflictingLengths(connection)) {
    x->replied = true;
    m_log.line("refused " + r.method + " " + r.rawUrl + " from " + r.peer +
               ": Content-Length headers that disagree");
    HttpReply refused = m_handler.refusal(BodyRefusal::BadFraming, 0);
    refused.headers.emplace_back("Connection", "close");
    return Queue(connection, refused);
  }
  if (!r.post) return MHD_YES;
  return beginBody(connection, *x);
}

int HttpTransport::beginBody(MHD_Connection* connection, Exchange& x) {
  HttpRequest& r = x.request;
  if (!m_handler.takesBody(r.rawUrl)) {
    x.replied = true;
    return Queue(connection, m_handler.refusal(BodyRefusal::UnknownPath, 0));
  }
  const char* length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length) x.declaredLength = std::strtoull(length, nullptr, 10);
  if (length && std::strtoull(length, nullptr, 10) > m_options.bodyLimit) {
    x.replied = true;
    m_log.line("refused POST " + r.rawUrl + ": body over the limit");
    return Queue(connection, m_handler.refusal(BodyRefusal::TooLarge, m_options.bodyLimit));
  }
  const char* type = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
  r.multipart = type && strncasecmp(type, "multipart/form-data", 19) == 0;
  x.pp = MHD_create_post_processor(connection, 64 * 1024, &Iterate, &x);
  if (!x.pp) {
    x.replied = true;
    return Queue(connection, m_handler.refusal(BodyRefusal::Unreadable, 0));
  }
  return MHD_YES;
}

int HttpTransport::readBody(Exchange& x, const char* data, size_t* size) {
  HttpRequest& r = x.request;
  r.bodyBytes += *size;
  if (r.bodyBytes > m_options.bodyLimit) {
    // A reply cannot be queued in the middle of an upload: drop the rest and refuse at its
    // end, or hang up on a body that keeps going far past the limit.
    *size = 0;
    x.tooLarge = true;
    return r.bodyBytes > 2 * m_options.bodyLimit ? MHD_NO : MHD_YES;
  }
  if (x.refusal) {
    // Answered at the end; a client that keeps sending much more is cut off.
    x.discarded += *size;
    *size = 0;
    return x.discarded > kDiscardLimit && !x.discardAll ? MHD_NO : MHD_YES;
  }
  if (!r.parseError && MHD_post_process(x.pp, data, *size) != MHD_YES) return bodyStopped(x, size);
  *size = 0;
  return MHD_YES;
}

// The post processor stopped at a field: a limit, a refusal of the handler, or a bad body.
int HttpTransport::bodyStopped(Exchange& x, size_t* size) {
  HttpRequest& r = x.request;
  if (x.overShare || x.diskLow) {
    m_log.line("refused POST " + r.rawUrl + " from " + r.peer +
               (x.overShare ? ": over the candidate's share of the upload files"
                            : ": disk space below the reserve"));
    releaseBody(x);
    // The rest of the body is read and dropped (it costs no disk), so that the client reads
    // why and tries again later.
    x.refusal = x.overShare
                    ? m_handler.refusal(BodyRefusal::UploadShare, m_options.uploadPerCandidate
                                                                      ? m_options.uploadPerCandidate
                                                                      : 2 * m_options.bodyLimit)
                    : m_handler.refusal(BodyRefusal::DiskLow, m_disk->reserve());
    x.discardAll = true;
    *size = 0;
    return MHD_YES;
  }
  if (x.overBudget || x.spoolFailed) {
    m_log.line("refused POST " + r.rawUrl + " from " + r.peer +
               (x.overBudget ? ": over its share of the memory for bodies in flight"
                             : ": upload file failed"));
    releaseBody(x);
    return MHD_NO;
  }
  if (x.refusal) {
    releaseBody(x);
    // Much more to come: hang up rather than read it all for nothing.
    if (!x.declaredLength || *x.declaredLength > r.bodyBytes + kDiscardLimit) {
      m_log.line("refused POST " + r.rawUrl + " from " + r.peer +
                 ": account refused before the records");
      return MHD_NO;
    }
    *size = 0;
    return MHD_YES;
  }
  r.parseError = true;
  if (x.tooManyFields || x.fieldTooLong || x.nulByte) r.fields = {};  // nothing of it is used
  *size = 0;
  return MHD_YES;
}

void HttpTransport::releaseBody(Exchange& x) {
  x.request.fields.clear();
  m_budget.release(x.request.peer, x.held);
  x.held = 0;
  m_uploads.release(x.request.sender, x.uploaded);
  x.uploaded = 0;
}

// The body is in (or there was none): a refusal found on the way, or the handler's answer.
int HttpTransport::finish(MHD_Connection* connection, Exchange& x) {
  HttpRequest& r = x.request;
  if (x.refusal) return Queue(connection, *x.refusal);
  if (x.tooLarge) {
    m_log.line("refused POST " + r.rawUrl + ": body over the limit");
    return Queue(connection, m_handler.refusal(BodyRefusal::TooLarge, m_options.bodyLimit));
  }
  if (x.pp) {
    // Destroying flushes the last url-encoded value and reports a body that did not end well.
    if (MHD_destroy_post_processor(x.pp) != MHD_YES) r.parseError = true;
    x.pp = nullptr;
  }
  if (x.nulByte) {
    m_log.line("refused POST " + r.rawUrl + " from " + r.peer + ": a NUL byte in a form field");
    return Queue(connection, m_handler.refusal(BodyRefusal::NulByte, 0));
  }
  if (x.fieldTooLong) {
    m_log.line("refused POST " + r.rawUrl + ": an account or record field over " +
               std::to_string(kInMemoryField / 1024) + " KB");
    return Queue(connection, m_handler.refusal(BodyRefusal::FieldTooLong, kInMemoryField));
  }
  if (x.tooManyFields) {
    m_log.line("refused POST " + r.rawUrl + ": more than " + std::to_string(m_options.fieldLimit) +
               " fields");
    return Queue(connection, m_handler.refusal(BodyRefusal::TooManyFields, m_options.fieldLimit));
  }
  return Queue(connection, m_handler.route(r));
}

bool HttpTransport::field(Exchange& x, const char* key, const char* fileName,
                          const char* contentType, const char* data, uint64_t off, size_t size) {
  std::vector<FormField>& fields = x.request.fields;
  std::string name = key ? key : "";
  bool mergeIntoLast =
      off > 0 || (x.lastWasEmptyStart && !fields.empty() && fields.back().name == name);
  if (!mergeIntoLast || fields.empty()) {
    if (!startField(x, std::move(name), fileName, contentType)) return false;
  }
  if (!appendToField(x, data, size)) return false;
  x.lastWasEmptyStart = (off == 0 && size == 0);
  return true;
}

bool HttpTransport::startField(Exchange& x, std::string name, const char* fileName,
                               const char* contentType) {
  HttpRequest& r = x.request;
  if (r.fields.size() >= m_options.fieldLimit) {
    x.tooManyFields = true;
    return false;
  }
  if (r.multipart && !x.headRead && !m_handler.isHeadField(name)) {
    x.headRead = true;
    if (auto refused = m_handler.headRead(r)) {
      x.refusal = std::move(refused);
      return false;
    }
  }
  FormField f;
  f.name = std::move(name);
  if (fileName) f.fileName = std::string(fileName);
  if (contentType) f.contentType = contentType;
  // A file part too stays in memory until it passes kInMemoryField: most are answers of a few
  // hundred bytes, and a file per part cost more than storing them.
  r.fields.push_back(std::move(f));
  return true;
}

// The field's bytes go on in an upload file from here.
bool HttpTransport::spoolTo(Exchange& x, FormField& f) {
  // The whole body may go to disk: it must leave the reserve free.
  if (m_disk && !m_disk->roomFor(x.declaredLength.value_or(m_options.bodyLimit))) {
    x.diskLow = true;
    return false;
  }
  try {
    f.spool = std::make_shared<SpoolFile>(m_options.uploadDir);
    f.spool->append(f.value.data(), f.value.size());
  } catch (const std::exception& e) {
    m_log.line(std::string("answers not stored: ") + e.what());
    x.spoolFailed = true;
    return false;
  }
  std::string().swap(f.value);
  return true;
}

bool HttpTransport::appendToField(Exchange& x, const char* data, size_t size) {
  HttpRequest& r = x.request;
  FormField& f = r.fields.back();
  // A NUL cuts a text short wherever it is read as a C string (user=u001%00x would be u001).
  if (size && !f.fileName && std::memchr(data, 0, size)) {
    x.nulByte = true;
    return false;
  }
  if (size && !f.spool && f.value.size() + size > kInMemoryField) {
    if (m_handler.isShortField(f.name)) {
      x.fieldTooLong = true;
      return false;
    }
    if (!spoolTo(x, f)) return false;
  }
  if (!size) return true;
  // What sits in memory, and anything at all from a client not yet known, counts against the
  // budget; an attachment of a checked sender goes to disk freely.
  if (!f.spool || !r.senderChecked) {
    if (!m_budget.reserve(r.peer, size)) {
      x.overBudget = true;
      return false;
    }
    x.held += size;
  } else {
    if (!m_uploads.reserve(r.sender, size)) {
      x.overShare = true;
      return false;
    }
    x.uploaded += size;
  }
  if (f.spool) {
    try {
      f.spool->append(data, size);
    } catch (const std::exception& e) {
      m_log.line(std::string("answers not stored: ") + e.what());
      x.spoolFailed = true;
      return false;
    }
  } else {
    f.value.append(data, size);
  }
  return true;
}

}  // namespace examserver
