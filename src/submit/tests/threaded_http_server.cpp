#include "threaded_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

int Listen(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    throw std::runtime_error("bind");
  }
  return s;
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

ThreadedHttpServer::ThreadedHttpServer() {
  m_listen = Listen(0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { run(); });
}

ThreadedHttpServer::~ThreadedHttpServer() {
  m_stop = true;
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen >= 0) ::close(m_listen);
}

void ThreadedHttpServer::script(std::vector<HttpReply> replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_replies.assign(replies.begin(), replies.end());
}

void ThreadedHttpServer::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen >= 0) ::close(m_listen);
  m_listen = -1;
}

void ThreadedHttpServer::resume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_listen < 0) m_listen = Listen(m_port);
}

std::vector<HttpRequest> ThreadedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void ThreadedHttpServer::run() {
  while (!m_stop) {
    int listening;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      listening = m_listen;
    }
    if (listening < 0) {
      ::usleep(10000);
      continue;
    }
    pollfd p{listening, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int client = ::accept(listening, nullptr, nullptr);
    if (client >= 0) serve(client);
  }
}

void ThreadedHttpServer::serve(int client) {
  std::string data;
  char buf[65536];
  size_t headerEnd = std::string::npos;
  size_t length = 0;
  for (;;) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::string head = Lower(data.substr(0, headerEnd));
        const size_t cl = head.find("content-length:");
        if (cl != std::string::npos) length = std::stoul(head.substr(cl + 15));
      }
    }
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) break;
  }
  if (headerEnd == std::string::npos) {
    ::close(client);
    return;
  }
  HttpRequest request;
  const std::string head = data.substr(0, headerEnd);
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  request.method = first.substr(0, first.find(' '));
  request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
  while (lineEnd != std::string::npos) {
    const size_t next = head.find("\r\n", lineEnd + 2);
    const std::string line = head.substr(
        lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    lineEnd = next;
  }
  request.body = data.substr(headerEnd + 4, length);
  HttpReply reply;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    if (m_replies.empty()) {
      reply = fallback;
    } else {
      reply = m_replies.front();
      m_replies.pop_front();
    }
  }
  const std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Error") +
      "\r\nContent-Type: text/html; charset=GBK\r\nContent-Length: " +
      std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  ::close(client);
}

std::vector<ReceivedField> FormFields(const HttpRequest& request) {
  std::vector<ReceivedField> fields;
  const auto ct = request.headers.find("content-type");
  const std::string type = ct == request.headers.end() ? std::string() : ct->second;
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
