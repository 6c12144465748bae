#pragma once
// A small HTTP server on 127.0.0.1 for the window tests. It runs on its own thread (the
// HTTP client blocks the window's thread for the length of a request), answers every
// request from a script, and keeps what it received. Stops when destroyed.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string body;  // sent as text/html, GBK
};

// One field of a form body (url-encoded or multipart).
struct ReceivedField {
  std::string name;
  std::string value;
  bool isFile = false;
  std::string fileName;
  std::string contentType;
};

class ThreadedHttpServer {
 public:
  ThreadedHttpServer();
  ~ThreadedHttpServer();

  int port() const { return m_port; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Replies in order; once they are used up, every request gets fallback.
  void script(std::vector<HttpReply> replies);
  HttpReply fallback{200, ""};
  // Stops answering: the port is closed until resume() opens it again.
  void pause();
  void resume();

  std::vector<HttpRequest> requests() const;

 private:
  void run();
  void serve(int client);

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::deque<HttpReply> m_replies;
  std::vector<HttpRequest> m_requests;
  std::thread m_thread;
};

// The fields of a request's form body, in order, names and values as bytes.
std::vector<ReceivedField> FormFields(const HttpRequest& request);
