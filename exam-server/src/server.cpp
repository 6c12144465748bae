#include "server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gbk.h"
#include "pages.h"
#include "records.h"

namespace examserver {

struct Server::Request {
  Server* server = nullptr;
  std::string rawUrl;
  std::string method;
  MHD_PostProcessor* pp = nullptr;
  bool post = false;
  bool multipart = false;
  bool parseError = false;
  bool replied = false;  // an early reply was queued
  bool tooLarge = false;
  bool tooManyFields = false;
  size_t fieldLimit = 0;
  bool lastWasEmptyStart = false;
  std::string peer;    // the workstation's address, also for its shares of memory and checks
  std::string cookie;  // the invigilator's session cookie, if any
  uint64_t bodyBytes = 0;
  std::optional<uint64_t> declaredLength;
  std::vector<FormField> fields;
  uint64_t held = 0;  // bytes reserved in the body budget
  bool overBudget = false;
  bool fieldTooLong = false;
  bool spoolFailed = false;
  // Multipart: the account fields come before the records and are checked there, so that a
  // body for no one is refused before it costs anything.
  bool accountTried = false;
  std::optional<AccountCheck> account;
  std::optional<Reply> refusal;  // the rest of the body is discarded, then this is the answer
  uint64_t discarded = 0;
};

namespace {

constexpr const char* kLoginPath = "/cgi-bin/login";
constexpr const char* kLoadHtmlPrefix = "/cgi-bin/loadhtml/";
constexpr const char* kInputPath = "/cgi-bin/input";
// What of a refused body is read and thrown away so that the client gets the answer page.
constexpr uint64_t kDiscardLimit = 1 << 20;
// A field value past this size goes on in an upload file rather than in memory: a long answer
// text of a url-encoded body as well as an attachment.
constexpr size_t kInMemoryField = 64 * 1024;

// Fields that are read as text, not stored as answers: they stay in memory, and short.
bool IsShortField(const std::string& name) {
  return name == "database" || name == "uid" || name == "runid" || name == "c1" || name == "c3" ||
         name == "c6" || name == "user" || name == "passwd";
}

// Keep the path as it came so that percent-escapes are decoded per segment, after the split.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

MHD_Result Iterate(void* cls, MHD_ValueKind, const char* key, const char* filename,
                   const char* contentType, const char*, const char* data, uint64_t off,
                   size_t size) {
  auto* r = static_cast<Server::Request*>(cls);
  return r->server->field(*r, key, filename, contentType, data, off, size) ? MHD_YES : MHD_NO;
}

// Fields of the multipart head that come before the account is complete.
bool IsHeadField(const std::string& name) {
  return name == "database" || name == "uid" || name == "runid" || name == "submit" ||
         (name.size() == 4 && name.rfind("tmp", 0) == 0 && name[3] >= '1' && name[3] <= '6');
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
  return static_cast<Server*>(cls)->roomForConnection() ? MHD_YES : MHD_NO;
}

void OnDaemonMessage(void* cls, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<Server*>(cls)->daemonMessage(text);
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<Server*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED)
    server->connectionOpened(connection, socketContext);
  else
    server->connectionClosed(socketContext);
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** context) {
  auto* server = static_cast<Server*>(cls);
  try {
    return static_cast<MHD_Result>(
        server->handle(connection, url, method, uploadData, uploadSize, context));
  } catch (const std::exception& e) {
    std::cerr << "exam-server: request failed: " << e.what() << "\n";
    return MHD_NO;
  }
}

void OnCompleted(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode) {
  static_cast<Server*>(cls)->completed(connection, context);
}

MHD_Result Queue(MHD_Connection* connection, unsigned status, const std::string& body,
                 const std::string& contentType,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  for (const auto& [name, value] : headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result rc = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return rc;
}

std::string TooLargePage(uint64_t limit) {
  std::string size = limit >= (1u << 20) ? std::to_string(limit >> 20) + " MB"
                                         : std::to_string(limit >> 10) + " KB";
  return MessagePage("提交过大", "提交的数据超过 " + size + " 的上限，未保存。");
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// UTF-8 readings of a wire identifier: as GBK first, then as UTF-8.
std::vector<std::string> Readings(const std::string& wire) {
  std::vector<std::string> out;
  if (auto u = Utf8FromGbkStrict(wire)) out.push_back(*u);
  if (IsValidUtf8(wire) && (out.empty() || out[0] != wire)) out.push_back(wire);
  return out;
}

const FormField* Field(const std::vector<FormField>& fields, const char* name) {
  for (const FormField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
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

std::string ContentTypeFor(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript; charset=GBK";
  if (ext == ".htm" || ext == ".html") return "text/html; charset=GBK";
  if (ext == ".txt") return "text/plain; charset=GBK";
  return "application/octet-stream";
}

}  // namespace

std::optional<std::filesystem::path> SafeStaticPath(const std::string& rawPath) {
  auto decoded = PercentDecode(rawPath, false);
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
  std::filesystem::path rel;
  for (const std::string& seg : Split(decoded->substr(1), '/')) {
    if (seg.empty() || seg[0] == '.' || seg.size() > 255) return std::nullopt;
    for (char c : seg) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
      if (!ok) return std::nullopt;
    }
    rel /= seg;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

Server::Server(Store& store, ServerOptions options)
    : m_store(store),
      m_room(store),
      m_options(std::move(options)),
      m_invigilator(store, m_room),
      m_budget(m_options.bodyMemoryLimit, m_options.bodyMemoryLimit / 4),
      m_throttle(m_options.throttle),
      m_watch(m_options.deadlines) {}

Server::~Server() { stop(); }

void Server::start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_options.port);
  if (inet_pton(AF_INET, m_options.listen.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + m_options.listen);
  // A few threads polling every connection: a client that holds a connection open costs a
  // descriptor and a little memory, not a thread.
  unsigned threads = m_options.threads;
  if (threads == 0)
    threads = std::clamp(2 * std::max(1u, std::thread::hardware_concurrency()), 8u, 64u);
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
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  m_watch.start();
  m_daemon = MHD_start_daemon(
      flags, 0, &OnAccept, this, &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &OnDaemonMessage,
      this, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, this, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes,
      nullptr, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT, 60u,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_CONNECTION_LIMIT,
      m_connectionLimit + threads, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      m_options.connectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(256 * 1024), MHD_OPTION_END);
  if (!m_daemon)
    throw std::runtime_error("cannot listen on " + m_options.listen + ":" +
                             std::to_string(m_options.port));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  m_port = info ? info->port : m_options.port;
}

void Server::stop() {
  if (m_daemon) {
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
  }
  m_watch.stop();
}

void Server::daemonMessage(const std::string& text) {
  // A connection closed on purpose has been logged with its reason already.
  if (text.find("Application reported internal error") != std::string::npos) return;
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  logLine("http: " + line);
}

void Server::connectionOpened(MHD_Connection* connection, void** socketContext) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  *socketContext = info ? m_watch.opened(info->connect_fd) : nullptr;
  ++m_open;
}

void Server::connectionClosed(void** socketContext) {
  m_watch.closed(static_cast<ConnectionWatch::Entry*>(*socketContext));
  *socketContext = nullptr;
  --m_open;
}

bool Server::field(Request& r, const char* key, const char* fileName, const char* contentType,
                   const char* data, uint64_t off, size_t size) {
  std::string name = key ? key : "";
  bool mergeIntoLast =
      off > 0 || (r.lastWasEmptyStart && !r.fields.empty() && r.fields.back().name == name);
  if (!mergeIntoLast || r.fields.empty()) {
    if (r.fields.size() >= r.fieldLimit) {
      r.tooManyFields = true;
      return false;
    }
    if (r.multipart && !r.accountTried && !IsHeadField(name)) {
      r.accountTried = true;
      const FormField *db = Field(r.fields, "database"), *uid = Field(r.fields, "uid"),
                      *runid = Field(r.fields, "runid");
      // Without all three here the account is checked at the end, the body held meanwhile.
      if (db && uid && runid) {
        AccountCheck check = checkAccount(db->value, uid->value, runid->value, r.peer);
        if (auto refused = accountRefusal(check)) {
          r.refusal = std::move(refused);
          return false;
        }
        r.account = std::move(check);
      }
    }
    FormField f;
    f.name = name;
    if (fileName) f.fileName = std::string(fileName);
    if (contentType) f.contentType = contentType;
    if (fileName && r.multipart) {
      try {
        f.spool = std::make_shared<SpoolFile>(m_options.uploadDir);
      } catch (const std::exception& e) {
        logLine(std::string("answers not stored: ") + e.what());
        r.spoolFailed = true;
        return false;
      }
    }
    r.fields.push_back(std::move(f));
  }
  FormField& f = r.fields.back();
  if (size && !f.spool && f.value.size() + size > kInMemoryField) {
    if (IsShortField(f.name)) {
      r.fieldTooLong = true;
      return false;
    }
    try {
      f.spool = std::make_shared<SpoolFile>(m_options.uploadDir);
      f.spool->append(f.value.data(), f.value.size());
    } catch (const std::exception& e) {
      logLine(std::string("answers not stored: ") + e.what());
      r.spoolFailed = true;
      return false;
    }
    std::string().swap(f.value);
  }
  if (size) {
    // What sits in memory, and anything at all from a client not yet known, counts against the
    // budget; an attachment of a checked account goes to disk freely.
    if (!f.spool || !r.account) {
      if (!m_budget.reserve(r.peer, size)) {
        r.overBudget = true;
        return false;
      }
      r.held += size;
    }
    if (f.spool) {
      try {
        f.spool->append(data, size);
      } catch (const std::exception& e) {
        logLine(std::string("answers not stored: ") + e.what());
        r.spoolFailed = true;
        return false;
      }
    } else {
      f.value.append(data, size);
    }
  }
  r.lastWasEmptyStart = (off == 0 && size == 0);
  return true;
}

void Server::logLine(const std::string& line) {
  if (!m_options.log) return;
  // Names come from requests: a line break in one must not forge a log line.
  std::string clean = line;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  std::lock_guard<std::mutex> lock(m_logMutex);
  std::ostream& out = m_options.logStream ? *m_options.logStream : std::cerr;
  out << LocalTimestamp() << " " << clean << std::endl;
}

void Server::completed(MHD_Connection* connection, void** context) {
  m_watch.requestDone(WatchEntry(connection));
  auto* r = static_cast<Request*>(*context);
  if (!r) return;
  if (r->pp) MHD_destroy_post_processor(r->pp);
  r->fields.clear();
  m_budget.release(r->peer, r->held);
  delete r;
  *context = nullptr;
}

int Server::handle(MHD_Connection* connection, const char* url, const char* method,
                   const char* uploadData, size_t* uploadSize, void** context) {
  auto* r = static_cast<Request*>(*context);
  if (!r) {
    r = new Request;
    *context = r;
    r->server = this;
    r->peer = PeerAddress(connection);
    r->rawUrl = url;
    r->method = method;
    r->post = r->method == "POST";
    r->fieldLimit = m_options.fieldLimit;
    m_watch.headersDone(WatchEntry(connection), r->post);
    if (const char* c =
            MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, Invigilator::kCookie))
      r->cookie = c;
    if (r->post) {
      if (r->rawUrl != kLoginPath && r->rawUrl != kInputPath && !Invigilator::Owns(r->rawUrl)) {
        r->replied = true;
        return Queue(connection, 404, MessagePage("未找到", "没有这个地址。"),
                     "text/html; charset=GBK");
      }
      const char* length =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (length) r->declaredLength = std::strtoull(length, nullptr, 10);
      if (length && std::strtoull(length, nullptr, 10) > m_options.bodyLimit) {
        r->replied = true;
        logLine("refused POST " + r->rawUrl + ": body over the limit");
        return Queue(connection, 413, TooLargePage(m_options.bodyLimit), "text/html; charset=GBK");
      }
      const char* type =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
      r->multipart = type && strncasecmp(type, "multipart/form-data", 19) == 0;
      r->pp = MHD_create_post_processor(connection, 64 * 1024, &Iterate, r);
      if (!r->pp) {
        r->replied = true;
        return Queue(connection, 400,
                     MessagePage("无法识别的提交", "提交的格式无法识别（需要表单编码），未保存。"),
                     "text/html; charset=GBK");
      }
    }
    return MHD_YES;
  }
  if (r->replied) {  // the rest of a refused body is discarded
    *uploadSize = 0;
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    m_watch.bodyBytes(WatchEntry(connection), *uploadSize);
    r->bodyBytes += *uploadSize;
    if (r->bodyBytes > m_options.bodyLimit) {
      // A reply cannot be queued in the middle of an upload: drop the rest and refuse at its
      // end, or hang up on a body that keeps going far past the limit.
      *uploadSize = 0;
      r->tooLarge = true;
      if (r->bodyBytes > 2 * m_options.bodyLimit) return MHD_NO;
      return MHD_YES;
    }
    if (r->refusal) {
      // Answered at the end; a client that keeps sending much more is cut off.
      r->discarded += *uploadSize;
      *uploadSize = 0;
      return r->discarded > kDiscardLimit ? MHD_NO : MHD_YES;
    }
    if (!r->parseError && MHD_post_process(r->pp, uploadData, *uploadSize) != MHD_YES) {
      if (r->overBudget || r->spoolFailed) {
        logLine("refused POST " + r->rawUrl + " from " + r->peer +
                (r->overBudget ? ": over its share of the memory for bodies in flight"
                               : ": upload file failed"));
        r->fields.clear();
        m_budget.release(r->peer, r->held);
        r->held = 0;
        return MHD_NO;
      }
      if (r->refusal) {
        r->fields.clear();
        m_budget.release(r->peer, r->held);
        r->held = 0;
        // Much more to come: hang up rather than read it all for nothing.
        if (!r->declaredLength || *r->declaredLength > r->bodyBytes + kDiscardLimit) {
          logLine("refused POST " + r->rawUrl + " from " + r->peer +
                  ": account refused before the records");
          return MHD_NO;
        }
        *uploadSize = 0;
        return MHD_YES;
      }
      r->parseError = true;
      if (r->tooManyFields || r->fieldTooLong) r->fields = {};  // nothing of it is used
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  m_watch.working(WatchEntry(connection));
  if (r->refusal)
    return Queue(connection, r->refusal->status, r->refusal->body, r->refusal->contentType);
  if (r->tooLarge) {
    logLine("refused POST " + r->rawUrl + ": body over the limit");
    return Queue(connection, 413, TooLargePage(m_options.bodyLimit), "text/html; charset=GBK");
  }
  if (r->pp) {
    // Destroying flushes the last url-encoded value and reports a body that did not end well.
    if (MHD_destroy_post_processor(r->pp) != MHD_YES) r->parseError = true;
    r->pp = nullptr;
  }
  if (r->fieldTooLong) {
    logLine("refused POST " + r->rawUrl + ": an account or record field over " +
            std::to_string(kInMemoryField / 1024) + " KB");
    return Queue(connection, 413, MessagePage("提交过大", "考生号、密码或题号等字段过长，未保存。"),
                 "text/html; charset=GBK");
  }
  if (r->tooManyFields) {
    logLine("refused POST " + r->rawUrl + ": more than " + std::to_string(m_options.fieldLimit) +
            " fields");
    return Queue(connection, 413,
                 MessagePage("提交过大", "提交的字段超过 " + std::to_string(m_options.fieldLimit) +
                                             " 个的上限，未保存。"),
                 "text/html; charset=GBK");
  }
  Reply reply;
  try {
    reply = route(*r);
  } catch (const std::exception& e) {
    // A failing data file still gets the client a page that says so, not a dropped connection.
    // The loadhtml path carries the password: it stays out of the log.
    std::string where =
        r->rawUrl.rfind(kLoadHtmlPrefix, 0) == 0 ? std::string(kLoadHtmlPrefix) + "..." : r->rawUrl;
    logLine("request failed: " + r->method + " " + where + ": " + e.what());
    reply = {500, MessagePage("服务器错误", "服务器暂时无法处理这个请求，请稍候重试。")};
  }
  return Queue(connection, reply.status, reply.body, reply.contentType, reply.headers);
}

Server::Reply Server::route(Request& r) {
  const std::string& path = r.rawUrl;
  if (r.post && r.parseError) {
    logLine("refused POST " + path + ": malformed body");
    return {400, MessagePage("提交格式错误", "提交的数据不完整或格式错误，未保存。")};
  }
  if (r.post && path == kLoginPath) return login(r);
  if (r.post && path == kInputPath) return input(r);
  if (Invigilator::Owns(path)) {
    LiveReply live = m_invigilator.handle(r.method, path, r.fields, r.cookie, r.peer);
    return {live.status, std::move(live.body), live.contentType, std::move(live.headers)};
  }
  if (r.method != "GET" && r.method != "HEAD")
    return {405, MessagePage("不支持", "不支持这个请求方法。")};
  if (path.rfind(kLoadHtmlPrefix, 0) == 0) return loadHtml(path, r.peer);
  if (path == "/") return {200, MessagePage("考试服务器", "考试服务器正在运行。")};
  return staticFile(path);
}

std::optional<Candidate> Server::lookup(const std::string& databaseWire,
                                        const std::string& userWire, bool* databaseKnown) {
  bool known = false;
  for (const std::string& db : Readings(databaseWire)) {
    if (!m_store.databaseExists(db)) continue;
    known = true;
    for (const std::string& user : Readings(userWire))
      if (auto c = m_store.findCandidate(db, user)) {
        if (databaseKnown) *databaseKnown = true;
        return c;
      }
  }
  if (databaseKnown) *databaseKnown = known;
  return std::nullopt;
}

std::optional<std::string> Server::matchingPassword(const Candidate& c,
                                                    const std::string& passwordWire) {
  std::string account = c.database + '\0' + c.user;
  for (const std::string& pw : Readings(passwordWire))
    if (m_verified.Check(account, pw, c.passwordHash)) return pw;
  return std::nullopt;
}

Server::AccountCheck Server::checkAccount(const std::string& databaseWire,
                                          const std::string& userWire,
                                          const std::string& passwordWire,
                                          const std::string& address) {
  AccountCheck out;
  auto seconds = [](std::chrono::milliseconds ms) { return (ms.count() + 999) / 1000; };
  auto wait = m_throttle.addressWait(address);
  if (wait.count() > 0) {
    out.result = AccountCheck::Wait;
    out.waitSeconds = seconds(wait);
    return out;
  }
  m_throttle.noteAddressCheck(address);
  bool dbKnown = false;
  out.candidate = lookup(databaseWire, userWire, &dbKnown);
  if (!out.candidate) {
    m_throttle.failedUnknown(address);
    out.result = dbKnown ? AccountCheck::UnknownUser : AccountCheck::UnknownDatabase;
    return out;
  }
  const Candidate& c = *out.candidate;
  std::string account = c.database + '\0' + c.user;
  bool lockedHere = false;
  if (m_store.isLocked(c.database, c.user)) {
    out.result = AccountCheck::Locked;
    return out;
  }
  wait = m_throttle.beginAccountCheck(account, &lockedHere);
  if (lockedHere) {
    if (!m_throttle.isLockWritten(account)) {  // the lock is on its way to the data file
      out.result = AccountCheck::Locked;
      return out;
    }
    // The lock may have been written after the look above; only one that is no longer in the
    // data file now was lifted by the invigilator.
    if (m_store.isLocked(c.database, c.user)) {
      out.result = AccountCheck::Locked;
      return out;
    }
    // Locked in this process but no longer in the data file: unlocked by the invigilator.
    m_throttle.forget(account);
    wait = m_throttle.beginAccountCheck(account, &lockedHere);
  }
  if (wait.count() > 0) {
    out.result = AccountCheck::Wait;
    out.waitSeconds = seconds(wait);
    return out;
  }
  auto password = matchingPassword(c, passwordWire);
  if (!password) {
    if (m_throttle.failed(account, address)) {
      m_store.lockAccount(c.database, c.user, address);
      m_throttle.lockWritten(account);
      logLine("account locked after repeated wrong passwords database=" + c.database +
              " user=" + c.user + " address=" + address);
    }
    out.result = AccountCheck::WrongPassword;
    return out;
  }
  m_throttle.succeeded(account, address);
  out.password = *password;
  return out;
}

Server::Reply Server::answerRefusal(unsigned status, const std::string& why) {
  logLine("answers refused: " + why);
  return Reply{status, MessagePage("提交被拒绝", "答卷未保存：" + why)};
}

std::optional<Server::Reply> Server::accountRefusal(const AccountCheck& check) {
  switch (check.result) {
    case AccountCheck::Ok:
      return std::nullopt;
    case AccountCheck::UnknownDatabase:
      return answerRefusal(200, "数据库不存在");
    case AccountCheck::UnknownUser:
      return answerRefusal(200, "考生号不存在");
    case AccountCheck::WrongPassword:
      return answerRefusal(200, "密码错误");
    case AccountCheck::Wait:
      return answerRefusal(
          200, "密码错误次数过多，请 " + std::to_string(check.waitSeconds) + " 秒后再试");
    case AccountCheck::Locked:
      return answerRefusal(200, "密码错误次数过多，考生号已被锁定，请举手示意监考老师");
  }
  return std::nullopt;
}

Server::Reply Server::login(Request& r) {
  const FormField* user = Field(r.fields, "user");
  const FormField* passwd = Field(r.fields, "passwd");
  const FormField* database = Field(r.fields, "database");
  if (!user || !passwd || !database || user->value.empty())
    return {200, MessagePage("登录失败", "登录失败：请填写考生号、密码和数据库。")};
  AccountCheck check = checkAccount(database->value, user->value, passwd->value, r.peer);
  std::string who = Utf8FromGbkLossy(user->value);
  // A refusal quotes what was typed, short, and never what the client takes for a success.
  auto quoted = [](const std::string& typed) {
    std::string text = Utf8FromGbkLossy(typed.substr(0, 64));
    return text.find("LOGIN SUCCESS") == std::string::npos ? "“" + text + "”" : std::string();
  };
  switch (check.result) {
    case AccountCheck::Ok:
      break;
    case AccountCheck::UnknownDatabase:
      logLine("login refused (unknown database) user=" + who);
      return {200, MessagePage("登录失败", "登录失败：数据库" + quoted(database->value) +
                                               "不存在，请检查数据库名。")};
    case AccountCheck::UnknownUser:
      logLine("login refused (unknown user) user=" + who);
      return {200, MessagePage("登录失败", "登录失败：考生号" + quoted(user->value) + "不存在。")};
    case AccountCheck::WrongPassword:
      logLine("login refused (wrong password) user=" + who + " address=" + r.peer);
      return {200, MessagePage("登录失败", "登录失败：密码错误。")};
    case AccountCheck::Wait:
      logLine("login refused (too many wrong passwords, wait) user=" + who + " address=" + r.peer);
      return {200, MessagePage("登录失败", "登录失败：密码错误次数过多，请 " +
                                               std::to_string(check.waitSeconds) + " 秒后再试。")};
    case AccountCheck::Locked:
      logLine("login refused (account locked) user=" + who + " address=" + r.peer);
      return {200,
              MessagePage("登录失败",
                          "登录失败：密码错误次数过多，考生号已被锁定，请举手示意监考老师解锁。")};
  }
  const Candidate* c = &*check.candidate;
  const std::string* password = &check.password;
  // A candidate whose hand-in was accepted comes back only when the invigilator reopens him: a
  // second run of the client starts from an empty paper and would hand in empty answers.
  if (auto done = m_room.handIn(c->database, c->user)) {
    m_room.recordLogin(c->database, c->user, r.peer, true);
    logLine("login refused (handed in) user=" + who);
    return {200,
            MessagePage("登录失败", "登录失败：你已于 " + done->at +
                                        " 交卷，不能再次登录。如需继续作答，请联系监考老师。")};
  }
  m_room.recordLogin(c->database, c->user, r.peer, false);
  logLine("login ok database=" + c->database + " user=" + c->user);
  // The banner's password goes into the client's later URLs and posts: in GBK like the page,
  // also when the form came in UTF-8.
  return {200, LoginSuccessPage(GbkFromUtf8Lossy(c->name), GbkFromUtf8Lossy(*password),
                                GbkFromUtf8Lossy(c->department), LoginTimeNow())};
}

Server::Reply Server::loadHtml(const std::string& rawPath, const std::string& address) {
  // database / kind / user / password [ /examid:department ]
  std::string rest = rawPath.substr(std::strlen(kLoadHtmlPrefix));
  size_t a = rest.find('/');
  size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
  size_t c = b == std::string::npos ? b : rest.find('/', b + 1);
  if (c == std::string::npos) return {404, MessagePage("未找到", "地址不完整。")};
  std::string kind = rest.substr(a + 1, b - a - 1);
  std::string userRaw = rest.substr(b + 1, c - b - 1);
  std::string tail = rest.substr(c + 1);
  std::string passwordRaw = tail, deptRaw;
  bool paper = kind == "exampaper";
  if (paper) {
    size_t e = tail.find("/examid:");
    if (e == std::string::npos) return {404, MessagePage("未找到", "地址缺少 examid。")};
    passwordRaw = tail.substr(0, e);
    deptRaw = tail.substr(e + 8);
  } else if (kind != "userMsg") {
    return {404, MessagePage("未找到", "没有这个地址。")};
  }
  auto db = PercentDecode(rest.substr(0, a), false);
  auto user = PercentDecode(userRaw, false);
  auto password = PercentDecode(passwordRaw, false);
  auto dept = PercentDecode(deptRaw, false);
  if (!db || !user || !password || !dept) return {400, MessagePage("地址错误", "地址编码错误。")};
  // The path carries the password: guesses through it are slowed down like logins.
  AccountCheck check = checkAccount(*db, *user, *password, address);
  if (check.result != AccountCheck::Ok) {
    logLine(std::string(paper ? "paper" : "candidate page") +
            " refused user=" + Utf8FromGbkLossy(*user) + " address=" + address);
    if (check.result == AccountCheck::Wait)
      return {403, MessagePage("无权访问", "密码错误次数过多，请 " +
                                               std::to_string(check.waitSeconds) + " 秒后再试。")};
    if (check.result == AccountCheck::Locked)
      return {403,
              MessagePage("无权访问", "密码错误次数过多，考生号已被锁定，请举手示意监考老师。")};
    return {403, MessagePage("无权访问", "考生号或密码错误。")};
  }
  const std::optional<Candidate>& cand = check.candidate;
  if (!paper) {
    bool ready = m_store.paper(cand->database, cand->department).has_value();
    // The stored number, not the path's bytes: a browser's address bar sends UTF-8.
    return {200, CandidatePage(GbkFromUtf8Lossy(cand->user), cand->name, cand->department,
                               cand->database, ready)};
  }
  // Only the candidate's own examination: another examination's paper stays unseen.
  bool own = false;
  for (const std::string& d : Readings(*dept)) own = own || d == cand->department;
  if (!own) {
    logLine("paper of another examination refused user=" + cand->user);
    return {403, MessagePage("无权访问", "这不是你报考的考试。")};
  }
  std::optional<std::string> content = m_store.paper(cand->database, cand->department);
  if (!content) {
    logLine("paper not found database=" + cand->database + " user=" + cand->user);
    return {404, MessagePage("没有试卷", "没有找到这门考试的试卷。")};
  }
  logLine("paper sent database=" + cand->database + " user=" + cand->user +
          " bytes=" + std::to_string(content->size()));
  return {200, std::move(*content)};
}

Server::Reply Server::input(Request& r) {
  auto refuse = [&](unsigned status, const std::string& why) { return answerRefusal(status, why); };
  AnswerBatch batch;
  bool endsHandIn = EndsHandIn(r.fields);
  if (auto err = BuildBatch(std::move(r.fields), batch)) return refuse(400, *err);
  if (!batch.hasDatabase || !batch.hasUid || !batch.hasRunid)
    return refuse(400, "缺少 database、uid 或 runid 字段");
  AccountCheck check = r.account ? std::move(*r.account)
                                 : checkAccount(batch.database, batch.uid, batch.runid, r.peer);
  if (auto refused = accountRefusal(check)) return *refused;
  const std::optional<Candidate>& cand = check.candidate;
  if (batch.records.empty()) return refuse(400, "没有答卷记录");
  for (const AnswerRecord& rec : batch.records)
    if (rec.c1 != batch.uid) return refuse(200, "答卷记录的考生号与提交者不符");
  // "完成！" promises that every record was kept: one without its answer refuses them all.
  if (auto err = CheckAnswers(batch)) return refuse(200, *err);
  int64_t submission = 0;
  try {
    submission = m_store.storeBatch(cand->database, cand->user, r.multipart ? "multipart" : "form",
                                    batch.records, static_cast<int64_t>(r.bodyBytes), endsHandIn);
  } catch (const std::exception& e) {
    logLine(std::string("answers not stored: ") + e.what());
    return {503, MessagePage("服务器忙", "答卷未能保存，请稍候重试。")};
  }
  size_t stored = batch.records.size();
  logLine("answers stored database=" + cand->database + " user=" + cand->user +
          " records=" + std::to_string(stored) + " submission=" + std::to_string(submission));
  return {200, MessagePage("提交完成", "完成！已保存 " + std::to_string(stored) + " 道题的答卷。")};
}

Server::Reply Server::staticFile(const std::string& rawPath) {
  auto rel = SafeStaticPath(rawPath);
  if (m_options.staticDir.empty() || !rel) return {404, MessagePage("未找到", "没有这个文件。")};
  std::error_code ec;
  auto root = std::filesystem::canonical(m_options.staticDir, ec);
  if (ec) return {404, MessagePage("未找到", "没有这个文件。")};
  auto full = std::filesystem::weakly_canonical(root / *rel, ec);
  std::string rootText = root.string() + "/";
  if (ec || full.string().rfind(rootText, 0) != 0 || !std::filesystem::is_regular_file(full, ec))
    return {404, MessagePage("未找到", "没有这个文件。")};
  std::ifstream in(full, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  if (!in && !in.eof()) return {500, MessagePage("读取失败", "文件无法读取。")};
  return {200, data.str(), ContentTypeFor(full)};
}

}  // namespace examserver
