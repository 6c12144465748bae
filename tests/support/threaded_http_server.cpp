#include "threaded_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace exam {

namespace {

// Listens on 127.0.0.1:port (0: a free one) and says which port it got.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits up to ms, returning early when stop is set or the peer has gone.
void WaitOn(int fd, int ms, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char c;
      if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return;  // the peer has gone
    }
  }
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A header parameter such as name="x" or boundary=y.
std::string Param(const std::string& header, const std::string& key) {
  const std::string lower = Lower(header);
  size_t p = lower.find(key + "=");
  while (p != std::string::npos && p > 0 && lower[p - 1] != ' ' && lower[p - 1] != ';')
    p = lower.find(key + "=", p + 1);
  if (p == std::string::npos) return std::string();
  p += key.size() + 1;
  if (p < header.size() && header[p] == '"') {
    const size_t e = header.find('"', p + 1);
    return header.substr(p + 1, e - p - 1);
  }
  const size_t e = header.find(';', p);
  return Trim(header.substr(p, e == std::string::npos ? std::string::npos : e - p));
}

}  // namespace

void HttpConnection::send(const std::string& bytes) { SendAll(m_fd, bytes); }

void HttpConnection::reply(int status, const std::string& reason, const std::string& body,
                           const std::string& extraHeaders) {
  send("HTTP/1.1 " + std::to_string(status) + " " + reason +
       "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
       extraHeaders + "\r\n" + body);
}

void HttpConnection::wait(int ms) { WaitOn(m_fd, ms, m_stop); }

ThreadedHttpServer::ThreadedHttpServer() : ThreadedHttpServer(Handler()) {}

ThreadedHttpServer::ThreadedHttpServer(Handler handler) : m_handler(std::move(handler)) {
  m_listen = ListenOnLoopback(m_port);
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

ThreadedHttpServer::~ThreadedHttpServer() {
  m_stop = true;
  m_acceptThread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    workers.swap(m_workers);
  }
  for (std::thread& t : workers) t.join();
}

void ThreadedHttpServer::script(std::vector<HttpReply> replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script.assign(replies.begin(), replies.end());
}

void ThreadedHttpServer::setReply(const std::string& path, HttpReply reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_byPath[path] = std::move(reply);
}

void ThreadedHttpServer::setFallback(HttpReply reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fallback = std::move(reply);
}

void ThreadedHttpServer::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen >= 0) ::close(m_listen);
  m_listen = -1;
  ++m_generation;
}

void ThreadedHttpServer::resume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen >= 0) return;
  int port = m_port;
  m_listen = ListenOnLoopback(port);
  ++m_generation;
}

std::vector<HttpRequest> ThreadedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::vector<std::string> ThreadedHttpServer::targets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const HttpRequest& r : m_requests) out.push_back(r.target);
  return out;
}

void ThreadedHttpServer::acceptLoop() {
  // Bounded, should a test forget to destroy it: longer than any test may run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  while (!m_stop && std::chrono::steady_clock::now() < until) {
    int fd;
    int generation;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      fd = m_listen;
      generation = m_generation;
    }
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // Accept only from the socket still listening: pause() may have closed this one.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation != m_generation) continue;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int number = ++m_connections;
    m_workers.emplace_back([this, client, number] { serve(client, number); });
  }
}

void ThreadedHttpServer::serve(int fd, int number) {
  std::string buffer;
  std::vector<char> chunk(65536);
  auto fill = [&]() {
    // One read, waiting in short steps so that a stop is noticed.
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r == 0) continue;
      if (r < 0) return false;
      const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n <= 0) return false;
      buffer.append(chunk.data(), static_cast<size_t>(n));
      return true;
    }
    return false;
  };

  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) goto done;
    {
      HttpRequest req;
      req.connection = number;
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      const size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      const size_t s1 = requestLine.find(' ');
      const size_t s2 = requestLine.find(' ', s1 + 1);
      req.method = requestLine.substr(0, s1);
      req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
      size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        const std::string line = head.substr(pos, e - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
          req.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        pos = e + 2;
      }
      const size_t length =
          req.has("content-length") ? std::stoul(req.header("content-length")) : 0;
      while (buffer.size() < length)
        if (!fill()) goto done;
      req.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
      }
      if (!m_handler) {
        answerFromScript(req, fd);
        break;
      }
      HttpConnection connection(fd, m_stop);
      m_handler(req, connection);
      if (m_stop) break;
    }
  }
done:
  ::close(fd);
}

void ThreadedHttpServer::answerFromScript(const HttpRequest& request, int fd) {
  HttpReply reply;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_script.empty()) {
      reply = m_script.front();
      m_script.pop_front();
    } else {
      auto it = m_byPath.find(request.path());
      reply = it != m_byPath.end() ? it->second : m_fallback;
    }
  }
  if (reply.delayMs > 0) WaitOn(fd, reply.delayMs, m_stop);
  SendAll(fd, "HTTP/1.1 " + std::to_string(reply.status) +
                  (reply.status == 200 ? " OK" : " Error") +
                  "\r\nContent-Type: text/html; charset=GBK\r\nContent-Length: " +
                  std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
  ::shutdown(fd, SHUT_WR);
}

int UnusedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port);
  ::close(fd);
  return port;
}

std::vector<ReceivedField> FormFields(const HttpRequest& request) {
  std::vector<ReceivedField> fields;
  const std::string type = request.header("content-type");
  if (Lower(type).find("multipart/form-data") == std::string::npos) {
    size_t start = 0;
    while (start < request.body.size()) {
      size_t end = request.body.find('&', start);
      if (end == std::string::npos) end = request.body.size();
      const std::string pair = request.body.substr(start, end - start);
      const size_t eq = pair.find('=');
      ReceivedField f;
      f.name = PercentDecode(pair.substr(0, eq));
      if (eq != std::string::npos) f.value = PercentDecode(pair.substr(eq + 1));
      fields.push_back(f);
      start = end + 1;
    }
    return fields;
  }
  const std::string delimiter = "--" + Param(type, "boundary");
  size_t p = request.body.find(delimiter);
  while (p != std::string::npos) {
    p += delimiter.size();
    if (request.body.compare(p, 2, "--") == 0) break;
    p += 2;  // CR LF
    const size_t headEnd = request.body.find("\r\n\r\n", p);
    const size_t next = request.body.find("\r\n" + delimiter, headEnd);
    if (headEnd == std::string::npos || next == std::string::npos) break;
    const std::string head = request.body.substr(p, headEnd - p);
    ReceivedField f;
    size_t line = 0;
    while (line < head.size()) {
      size_t e = head.find("\r\n", line);
      if (e == std::string::npos) e = head.size();
      const std::string h = head.substr(line, e - line);
      const std::string lower = Lower(h);
      if (lower.rfind("content-disposition:", 0) == 0) {
        f.name = Param(h, "name");
        if (lower.find("filename=") != std::string::npos) {
          f.isFile = true;
          f.fileName = Param(h, "filename");
        }
      } else if (lower.rfind("content-type:", 0) == 0) {
        f.contentType = Trim(h.substr(13));
      }
      line = e + 2;
    }
    f.value = request.body.substr(headEnd + 4, next - headEnd - 4);
    fields.push_back(f);
    p = next + 2;
  }
  return fields;
}

}  // namespace exam
