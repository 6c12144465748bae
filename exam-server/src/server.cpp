#include "server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "gbk.h"
#include "pages.h"
#include "records.h"

namespace examserver {

struct Server::Request {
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
  std::string peer;    // the workstation's address
  std::string cookie;  // the invigilator's session cookie, if any
  uint64_t bodyBytes = 0;
  std::vector<FormField> fields;
};

namespace {

constexpr const char* kLoginPath = "/cgi-bin/login";
constexpr const char* kLoadHtmlPrefix = "/cgi-bin/loadhtml/";
constexpr const char* kInputPath = "/cgi-bin/input";

// Keep the path as it came so that percent-escapes are decoded per segment, after the split.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

MHD_Result Iterate(void* cls, MHD_ValueKind, const char* key, const char* filename,
                   const char* contentType, const char*, const char* data, uint64_t off,
                   size_t size) {
  auto* r = static_cast<Server::Request*>(cls);
  std::string name = key ? key : "";
  bool mergeIntoLast = off > 0 ||
                       (r->lastWasEmptyStart && !r->fields.empty() && r->fields.back().name == name);
  if (!mergeIntoLast || r->fields.empty()) {
    if (r->fields.size() >= r->fieldLimit) {
      r->tooManyFields = true;
      return MHD_NO;
    }
    FormField f;
    f.name = name;
    if (filename) f.fileName = std::string(filename);
    if (contentType) f.contentType = contentType;
    r->fields.push_back(std::move(f));
  }
  FormField& f = r->fields.back();
  if (size) f.value.append(data, size);
  r->lastWasEmptyStart = (off == 0 && size == 0);
  return MHD_YES;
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

void OnCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  static_cast<Server*>(cls)->completed(context);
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
    : m_store(store), m_room(store.path()), m_options(std::move(options)),
      m_invigilator(store, m_room) {}

Server::~Server() { stop(); }

void Server::start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_options.port);
  if (inet_pton(AF_INET, m_options.listen.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + m_options.listen);
  // Every connection holds a descriptor. Past the descriptor limit the daemon cannot accept and
  // its listening thread spins; within the connection limit it turns extra clients away.
  m_connectionLimit = m_options.connectionLimit;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    rlim_t room = files.rlim_cur > 128 ? files.rlim_cur - 64 : files.rlim_cur / 2;
    if (room < m_connectionLimit) m_connectionLimit = static_cast<unsigned>(room);
  }
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                   MHD_USE_POLL | MHD_USE_ERROR_LOG;
  m_daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_SOCK_ADDR, &addr,
      MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this, MHD_OPTION_UNESCAPE_CALLBACK,
      &KeepEscapes, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, 120u,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_CONNECTION_LIMIT, m_connectionLimit,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(256 * 1024), MHD_OPTION_END);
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

void Server::completed(void** context) {
  auto* r = static_cast<Request*>(*context);
  if (!r) return;
  if (r->pp) MHD_destroy_post_processor(r->pp);
  delete r;
  *context = nullptr;
}

int Server::handle(MHD_Connection* connection, const char* url, const char* method,
                   const char* uploadData, size_t* uploadSize, void** context) {
  auto* r = static_cast<Request*>(*context);
  if (!r) {
    r = new Request;
    *context = r;
    r->rawUrl = url;
    r->method = method;
    r->post = r->method == "POST";
    r->fieldLimit = m_options.fieldLimit;
    r->peer = PeerAddress(connection);
    if (const char* c = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND,
                                                     Invigilator::kCookie))
      r->cookie = c;
    if (r->post) {
      if (r->rawUrl != kLoginPath && r->rawUrl != kInputPath &&
          !Invigilator::Owns(r->rawUrl)) {
        r->replied = true;
        return Queue(connection, 404, MessagePage("未找到", "没有这个地址。"),
                     "text/html; charset=GBK");
      }
      const char* length =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (length && std::strtoull(length, nullptr, 10) > m_options.bodyLimit) {
        r->replied = true;
        logLine("refused POST " + r->rawUrl + ": body over the limit");
        return Queue(connection, 413, TooLargePage(m_options.bodyLimit),
                     "text/html; charset=GBK");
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
    r->bodyBytes += *uploadSize;
    if (r->bodyBytes > m_options.bodyLimit) {
      // A reply cannot be queued in the middle of an upload: drop the rest and refuse at its
      // end, or hang up on a body that keeps going far past the limit.
      *uploadSize = 0;
      r->tooLarge = true;
      if (r->bodyBytes > 2 * m_options.bodyLimit) return MHD_NO;
      return MHD_YES;
    }
    if (!r->parseError && MHD_post_process(r->pp, uploadData, *uploadSize) != MHD_YES) {
      r->parseError = true;
      if (r->tooManyFields) r->fields = {};  // nothing of it is used
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (r->tooLarge) {
    logLine("refused POST " + r->rawUrl + ": body over the limit");
    return Queue(connection, 413, TooLargePage(m_options.bodyLimit), "text/html; charset=GBK");
  }
  if (r->pp) {
    // Destroying flushes the last url-encoded value and reports a body that did not end well.
    if (MHD_destroy_post_processor(r->pp) != MHD_YES) r->parseError = true;
    r->pp = nullptr;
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
    std::string where = r->rawUrl.rfind(kLoadHtmlPrefix, 0) == 0
                            ? std::string(kLoadHtmlPrefix) + "..."
                            : r->rawUrl;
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
  if (path.rfind(kLoadHtmlPrefix, 0) == 0) return loadHtml(path);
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

Server::Reply Server::login(Request& r) {
  const FormField* user = Field(r.fields, "user");
  const FormField* passwd = Field(r.fields, "passwd");
  const FormField* database = Field(r.fields, "database");
  if (!user || !passwd || !database || user->value.empty())
    return {200, MessagePage("登录失败", "登录失败：请填写考生号、密码和数据库。")};
  bool dbKnown = false;
  auto c = lookup(database->value, user->value, &dbKnown);
  std::string who = Utf8FromGbkLossy(user->value);
  // A refusal quotes what was typed, short, and never what the client takes for a success.
  auto quoted = [](const std::string& typed) {
    std::string text = Utf8FromGbkLossy(typed.substr(0, 64));
    return text.find("LOGIN SUCCESS") == std::string::npos ? "“" + text + "”" : std::string();
  };
  if (!dbKnown) {
    logLine("login refused (unknown database) user=" + who);
    return {200, MessagePage("登录失败", "登录失败：数据库" + quoted(database->value) +
                                              "不存在，请检查数据库名。")};
  }
  if (!c) {
    logLine("login refused (unknown user) user=" + who);
    return {200, MessagePage("登录失败", "登录失败：考生号" + quoted(user->value) + "不存在。")};
  }
  auto password = matchingPassword(*c, passwd->value);
  if (!password) {
    logLine("login refused (wrong password) user=" + who);
    return {200, MessagePage("登录失败", "登录失败：密码错误。")};
  }
  // A candidate whose hand-in was accepted comes back only when the invigilator reopens him: a
  // second run of the client starts from an empty paper and would hand in empty answers.
  if (auto done = m_room.handIn(c->database, c->user)) {
    m_room.recordLogin(c->database, c->user, r.peer, true);
    logLine("login refused (handed in) user=" + who);
    return {200, MessagePage("登录失败", "登录失败：你已于 " + done->at +
                                              " 交卷，不能再次登录。如需继续作答，请联系监考老师。")};
  }
  m_room.recordLogin(c->database, c->user, r.peer, false);
  logLine("login ok database=" + c->database + " user=" + c->user);
  // The banner's password goes into the client's later URLs and posts: in GBK like the page,
  // also when the form came in UTF-8.
  return {200, LoginSuccessPage(GbkFromUtf8Lossy(c->name), GbkFromUtf8Lossy(*password),
                                GbkFromUtf8Lossy(c->department), LoginTimeNow())};
}

Server::Reply Server::loadHtml(const std::string& rawPath) {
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
  auto cand = lookup(*db, *user, nullptr);
  if (!cand || !passwordMatches(*cand, *password)) {
    logLine(std::string(paper ? "paper" : "candidate page") + " refused user=" +
            Utf8FromGbkLossy(*user));
    return {403, MessagePage("无权访问", "考生号或密码错误。")};
  }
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
  logLine("paper sent database=" + cand->database + " user=" + cand->user + " bytes=" +
          std::to_string(content->size()));
  return {200, std::move(*content)};
}

Server::Reply Server::input(Request& r) {
  auto refuse = [&](unsigned status, const std::string& why) {
    logLine("answers refused: " + why);
    return Reply{status, MessagePage("提交被拒绝", "答卷未保存：" + why)};
  };
  AnswerBatch batch;
  bool endsHandIn = EndsHandIn(r.fields);
  if (auto err = BuildBatch(std::move(r.fields), batch)) return refuse(400, *err);
  if (!batch.hasDatabase || !batch.hasUid || !batch.hasRunid)
    return refuse(400, "缺少 database、uid 或 runid 字段");
  bool dbKnown = false;
  auto cand = lookup(batch.database, batch.uid, &dbKnown);
  if (!dbKnown) return refuse(200, "数据库不存在");
  if (!cand) return refuse(200, "考生号不存在");
  if (!passwordMatches(*cand, batch.runid)) return refuse(200, "密码错误");
  if (batch.records.empty()) return refuse(400, "没有答卷记录");
  for (const AnswerRecord& rec : batch.records)
    if (rec.c1 != batch.uid) return refuse(200, "答卷记录的考生号与提交者不符");
  int64_t submission = 0;
  try {
    submission = m_store.storeBatch(cand->database, cand->user,
                                    r.multipart ? "multipart" : "form", batch.records,
                                    static_cast<int64_t>(r.bodyBytes));
  } catch (const std::exception& e) {
    logLine(std::string("answers not stored: ") + e.what());
    return {503, MessagePage("服务器忙", "答卷未能保存，请稍候重试。")};
  }
  if (endsHandIn) m_room.markHandedIn(cand->database, cand->user, "client", submission);
  size_t stored = 0;
  for (const AnswerRecord& rec : batch.records)
    if (rec.kind != AnswerRecord::Kind::None) ++stored;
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
