#pragma once
// The examination server's HTTP side: login, candidate page, paper, answer input and the
// static pictures the papers reference.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "body_budget.h"
#include "conn_watch.h"
#include "live.h"
#include "login_throttle.h"
#include "password.h"
#include "room.h"
#include "store.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace examserver {

struct ServerOptions {
  std::string listen = "127.0.0.1";
  uint16_t port = 0;                // 0: any free port
  std::filesystem::path staticDir;  // empty: no static files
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
  // Attachments whose account was checked first go to uploadDir instead of memory.
  uint64_t bodyMemoryLimit = 256ull * 1024 * 1024;
  std::filesystem::path uploadDir;  // empty: the system's temporary folder
  DeadlineOptions deadlines;
  ThrottleOptions throttle;
  bool log = true;                    // one line per request on stderr, never a password
  std::ostream* logStream = nullptr;  // instead of stderr
};

class Server {
 public:
  Server(Store& store, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void start();  // throws std::runtime_error when it cannot listen
  void stop();
  uint16_t port() const { return m_port; }

  // Request handling, called from the daemon's threads.
  struct Request;
  int handle(MHD_Connection* connection, const char* url, const char* method,
             const char* uploadData, size_t* uploadSize, void** context);
  void completed(MHD_Connection* connection, void** context);
  // One piece of a form field from the post processor; false stops the body.
  bool field(Request& request, const char* key, const char* fileName, const char* contentType,
             const char* data, uint64_t offset, size_t size);
  void connectionOpened(MHD_Connection* connection, void** socketContext);
  void connectionClosed(void** socketContext);
  void daemonMessage(const std::string& text);  // the HTTP library's own messages
  bool roomForConnection() const { return m_open.load() < m_connectionLimit; }

  uint64_t bodyMemoryPeak() const { return m_budget.peak(); }
  uint64_t bodyMemoryHeld() const { return m_budget.held(); }
  uint64_t deadlineShutdowns() const { return m_watch.shutdowns(); }

 private:
  struct Reply {
    Reply(unsigned s = 200, std::string b = {}, std::string type = "text/html; charset=GBK",
          std::vector<std::pair<std::string, std::string>> h = {})
        : status(s), body(std::move(b)), contentType(std::move(type)), headers(std::move(h)) {}
    unsigned status;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // A password check of an account, slowed down or refused after repeated failures.
  struct AccountCheck {
    enum Result { Ok, UnknownDatabase, UnknownUser, WrongPassword, Wait, Locked } result = Ok;
    std::optional<Candidate> candidate;
    std::string password;  // the reading (UTF-8) that matched
    long waitSeconds = 0;
  };
  AccountCheck checkAccount(const std::string& databaseWire, const std::string& userWire,
                            const std::string& passwordWire, const std::string& address);
  Reply answerRefusal(unsigned status, const std::string& why);
  std::optional<Reply> accountRefusal(const AccountCheck& check);
  Reply route(Request& request);
  Reply login(Request& request);
  Reply loadHtml(const std::string& rawPath, const std::string& address);
  Reply input(Request& request);
  Reply staticFile(const std::string& rawPath);
  // Resolves wire bytes (GBK, or UTF-8 from a browser's address bar) to a stored candidate.
  std::optional<Candidate> lookup(const std::string& databaseWire, const std::string& userWire,
                                  bool* databaseKnown);
  // The reading (UTF-8) of the wire password that matches the candidate's, if one does.
  std::optional<std::string> matchingPassword(const Candidate& c, const std::string& passwordWire);
  bool passwordMatches(const Candidate& c, const std::string& passwordWire) {
    return matchingPassword(c, passwordWire).has_value();
  }
  void logLine(const std::string& line);

  Store& m_store;
  Room m_room;
  ServerOptions m_options;
  Invigilator m_invigilator;
  VerifiedCache m_verified;
  BodyBudget m_budget;
  LoginThrottle m_throttle;
  ConnectionWatch m_watch;
  MHD_Daemon* m_daemon = nullptr;
  uint16_t m_port = 0;
  unsigned m_connectionLimit = 0;
  std::atomic<unsigned> m_open{0};
  std::mutex m_logMutex;
};

// Static-file name check: the decoded request path reduced to a relative path of plain
// segments, or nullopt when it is not one.
std::optional<std::filesystem::path> SafeStaticPath(const std::string& rawPath);

}  // namespace examserver
