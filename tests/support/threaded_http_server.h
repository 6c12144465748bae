#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (free port) for tests whose client blocks the test's
// thread for the length of a request (libcurl): it answers from threads of its own, one a
// connection. It records every request as it came and answers either from a script
// (replies in order, then by path, then a fallback; each sent with "Connection: close") or
// from a handler that writes on the connection itself (keep-alive, slow or silent replies).
// It stops when destroyed. No Qt.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace exam {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  int connection = 0;  // number of the connection it came on, from 1

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string path() const { return target.substr(0, target.find('?')); }
};

// A scripted reply: sent as text/html, GBK, delayMs after the request came.
struct HttpReply {
  int status = 200;
  std::string body;
  int delayMs = 0;
};

// The connection a handler answers on.
class HttpConnection {
 public:
  HttpConnection(int fd, const std::atomic<bool>& stop) : m_fd(fd), m_stop(stop) {}
  void send(const std::string& bytes);
  // A whole reply (text/html) with Content-Length; extraHeaders are lines ending in CR LF.
  void reply(int status, const std::string& reason, const std::string& body,
             const std::string& extraHeaders = "");
  // Waits up to ms, returning early when the server stops or the peer closes.
  void wait(int ms);

 private:
  int m_fd;
  const std::atomic<bool>& m_stop;
};

class ThreadedHttpServer {
 public:
  // The handler answers on the connection; it may also stay silent or write slowly. The
  // connection stays open for the next request once it returns.
  using Handler = std::function<void(const HttpRequest&, HttpConnection&)>;

  ThreadedHttpServer();  // scripted replies
  explicit ThreadedHttpServer(Handler handler);
  ~ThreadedHttpServer();
  ThreadedHttpServer(const ThreadedHttpServer&) = delete;
  ThreadedHttpServer& operator=(const ThreadedHttpServer&) = delete;

  int port() const { return m_port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }  // as typed
  std::string base() const { return "http://" + host(); }
  std::string url(const std::string& target) const { return base() + target; }

  // Script: replies in order; once they are used up, the reply for the request's path
  // (target without query); else the fallback (by default 404).
  void script(std::vector<HttpReply> replies);
  void setReply(const std::string& path, HttpReply reply);
  void setFallback(HttpReply reply);

  // Stops answering: the port is closed until resume() opens it again.
  void pause();
  void resume();

  std::vector<HttpRequest> requests() const;
  std::vector<std::string> targets() const;
  int connections() const { return m_connections.load(); }

 private:
  void acceptLoop();
  void serve(int fd, int number);
  void answerFromScript(const HttpRequest& request, int fd);

  Handler m_handler;
  int m_listen = -1;
  int m_generation = 0;  // changes whenever the listening socket does
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::deque<HttpReply> m_script;
  std::map<std::string, HttpReply> m_byPath;
  HttpReply m_fallback{404, "<html><body>not found</body></html>"};
  std::vector<HttpRequest> m_requests;
  std::vector<std::thread> m_workers;
  std::thread m_acceptThread;
};

// The free port of a socket that was bound and closed again: nobody listens there.
int UnusedPort();

// One field of a form body (url-encoded or multipart).
struct ReceivedField {
  std::string name;
  std::string value;
  bool isFile = false;
  std::string fileName;
  std::string contentType;
};

// The fields of a request's form body, in order, names and values as bytes.
std::vector<ReceivedField> FormFields(const HttpRequest& request);

}  // namespace exam
