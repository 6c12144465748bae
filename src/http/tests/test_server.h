#pragma once
// A small blocking HTTP/1.1 server on 127.0.0.1 for the client's tests: one thread per
// connection, keep-alive, scripted replies. It stops when destroyed.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ServerRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  int connection = 0;  // number of the connection it came on, from 1

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) != 0; }
};

class TestServer {
 public:
  // The handler answers on the socket; it may also stay silent or write slowly.
  using Handler = std::function<void(const ServerRequest&, int fd, TestServer&)>;

  explicit TestServer(Handler handler);
  ~TestServer();

  int port() const { return port_; }
  std::string url(const std::string& target) const;
  std::vector<ServerRequest> requests();
  int connections() const { return connections_.load(); }
  bool stopping() const { return stop_.load(); }

  // Reply helpers.
  static void sendAll(int fd, const std::string& data);
  static void reply(int fd, int status, const std::string& reason, const std::string& body,
                    const std::string& extraHeaders = "");
  // Waits up to ms, returning early when the server stops or the peer closes.
  void pause(int fd, int ms);

 private:
  void acceptLoop();
  void serve(int fd, int number);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<ServerRequest> requests_;
};

// The free port of a socket that was bound and closed again: nobody listens there.
int UnusedPort();
