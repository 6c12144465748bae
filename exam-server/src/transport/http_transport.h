#pragma once
// The HTTP side of the server, apart from what it serves: the daemon and its threads, the
// connection limits and deadlines, the body as form fields within its limits (memory budget,
// upload files), and the sending of replies. What a request means is its handler's.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transport/body_budget.h"
#include "transport/conn_watch.h"
#include "transport/disk_watch.h"
#include "transport/form_field.h"
#include "transport/request_log.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace examserver {

// Every page the server writes itself is GBK HTML.
constexpr const char* kGbkHtml = "text/html; charset=GBK";

struct HttpOptions {
  std::string listen = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  uint64_t bodyLimit = 64ull * 1024 * 1024;
  // A batch of the client holds at most 200 records of five fields; a cap keeps a body of tiny
  // fields from costing far more memory than its size.
  size_t fieldLimit = 10000;
  // Simultaneous connections; lowered at start to what the descriptor limit leaves room for.
  unsigned connectionLimit = 10000;
  // Simultaneous connections from one address (0: no limit). Each workstation of a room has
  // its own address; this leaves room for a whole room behind one address as well.
  unsigned connectionsPerAddress = 1000;
  // Threads that serve the connections; 0: twice the processors, at least 8, at most 64.
  unsigned threads = 0;
  // The memory that the bodies in flight may hold together; one address may hold a quarter.
  // Attachments whose sender was checked first go to uploadDir instead of memory.
  uint64_t bodyMemoryLimit = 256ull * 1024 * 1024;
  std::filesystem::path uploadDir;  // empty: the system's temporary folder
  // What the attachments in flight of one checked candidate may hold in upload files
  // together (0: twice the body limit): one candidate cannot fill the folder for the others.
  uint64_t uploadPerCandidate = 0;
  DeadlineOptions deadlines;
  // HTTPS: the certificate (with its chain) and its key, PEM. Empty: plain HTTP.
  std::string tlsCertPem;
  std::string tlsKeyPem;
};

struct HttpReply {
  HttpReply(unsigned s = 200, std::string b = {}, std::string type = kGbkHtml,
            std::vector<std::pair<std::string, std::string>> h = {})
      : status(s), body(std::move(b)), contentType(std::move(type)), headers(std::move(h)) {}
  unsigned status;
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A request as its handler sees it: the body, if any, read into fields.
struct HttpRequest {
  std::string rawUrl;  // as it came: percent-escapes are decoded per segment, after the split
  std::string method;
  bool post = false;
  bool multipart = false;
  bool parseError = false;  // the body did not end well
  std::string peer;         // the client's address, also for its shares of memory and checks
  std::string cookie;       // the cookie the handler asked for, if any
  uint64_t bodyBytes = 0;
  std::vector<FormField> fields;
  // Set by the handler once the sender is known: its attachments go to disk without counting
  // against the memory budget.
  bool senderChecked = false;
  std::string sender;     // the checked sender's account, for its share of the upload files
  std::any handlerState;  // what the handler learnt while the body came in
};

// Bodies refused by the transport; the handler writes the page.
enum class BodyRefusal {
  UnknownPath,    // a POST to a path that takes no body
  TooLarge,       // past the body limit (limit: that limit)
  FieldTooLong,   // a short field past the in-memory size (limit: that size)
  TooManyFields,  // limit: the field limit
  Unreadable,     // not a form encoding
  BadFraming,     // Content-Length headers that disagree: where the body ends is in doubt
  NulByte,        // a NUL byte in a form field's text (attachments may hold any byte)
  UploadShare,    // past the candidate's share of the upload files (limit: that share)
  DiskLow,        // the disk is below its reserve: no new attachment now (limit: the reserve)
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // The cookie handed on in HttpRequest::cookie.
  virtual const char* cookieName() const = 0;
  // Whether a POST to the path is read at all; others are refused before their body.
  virtual bool takesBody(const std::string& rawUrl) const = 0;
  // Fields read as text rather than stored: they stay in memory and are refused when long.
  virtual bool isShortField(const std::string& name) const = 0;
  // Multipart: the fields that come before the rest of the body. When the first other field
  // starts, headRead may refuse the body; the rest of it is then read and thrown away (or the
  // connection closed when much more is to come) and the refusal is the answer.
  virtual bool isHeadField(const std::string& name) const = 0;
  virtual std::optional<HttpReply> headRead(HttpRequest& request) = 0;
  virtual HttpReply refusal(BodyRefusal why, uint64_t limit) = 0;
  virtual HttpReply route(HttpRequest& request) = 0;
};

class HttpTransport {
 public:
  HttpTransport(const HttpOptions& options, HttpHandler& handler, RequestLog& log);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // The disks whose free space decides whether a new attachment is taken (null: none).
  void setDiskWatch(DiskWatch* disk) { m_disk = disk; }
  void start();  // throws std::runtime_error when it cannot listen
  void stop();
  // Stops taking connections, lets the requests under way finish (an answer batch whose
  // body is still coming in, say) for up to grace, then stops.
  void stopWhenDone(std::chrono::milliseconds grace);
  uint16_t port() const { return m_port; }

  uint64_t bodyMemoryPeak() const { return m_budget.peak(); }
  uint64_t bodyMemoryHeld() const { return m_budget.held(); }
  uint64_t deadlineShutdowns() const { return m_watch.shutdowns(); }

  // Called from the daemon's threads.
  struct Exchange;
  int handle(MHD_Connection* connection, const char* url, const char* method,
             const char* uploadData, size_t* uploadSize, void** context);
  void completed(MHD_Connection* connection, void** context);
  // One piece of a form field from the post processor; false stops the body.
  bool field(Exchange& exchange, const char* key, const char* fileName, const char* contentType,
             const char* data, uint64_t offset, size_t size);
  void connectionOpened(MHD_Connection* connection, void** socketContext);
  void connectionClosed(void** socketContext);
  void daemonMessage(const std::string& text);  // the HTTP library's own messages
  bool roomForConnection() const { return m_open.load() < m_connectionLimit; }

 private:
  unsigned threadCount() const;
  int begin(MHD_Connection* connection, const char* url, const char* method, void** context);
  int beginBody(MHD_Connection* connection, Exchange& x);
  int readBody(Exchange& x, const char* data, size_t* size);
  int bodyStopped(Exchange& x, size_t* size);
  int finish(MHD_Connection* connection, Exchange& x);
  int notHandled(Exchange& x);  // the connection was shut down: closed, nothing done
  bool startField(Exchange& x, std::string name, const char* fileName, const char* contentType);
  bool appendToField(Exchange& x, const char* data, size_t size);
  bool spoolTo(Exchange& x, FormField& f);
  void releaseBody(Exchange& x);

  HttpOptions m_options;
  HttpHandler& m_handler;
  RequestLog& m_log;
  BodyBudget m_budget;
  BodyBudget m_uploads;  // per checked candidate
  DiskWatch* m_disk = nullptr;
  ConnectionWatch m_watch;
  MHD_Daemon* m_daemon = nullptr;
  uint16_t m_port = 0;
  unsigned m_connectionLimit = 0;
  std::atomic<unsigned> m_open{0};
  std::atomic<unsigned> m_requests{0};  // requests begun and not yet completed
};

}  // namespace examserver
