#pragma once
// Plain HTTP beside an HTTPS server: every request gets a page that points to the HTTPS
// address (a 301 with Location), never a login, never the paper.
#include <cstdint>
#include <string>

struct MHD_Daemon;

namespace examserver {

class HttpRedirect {
 public:
  HttpRedirect(std::string listen, uint16_t port, uint16_t httpsPort);
  ~HttpRedirect();
  HttpRedirect(const HttpRedirect&) = delete;
  HttpRedirect& operator=(const HttpRedirect&) = delete;

  void start();  // throws std::runtime_error when it cannot listen
  void stop();
  uint16_t port() const { return m_port; }
  uint16_t httpsPort() const { return m_httpsPort; }
  const std::string& listen() const { return m_listen; }

 private:
  std::string m_listen;
  uint16_t m_port;
  uint16_t m_httpsPort;
  MHD_Daemon* m_daemon = nullptr;
};

// The HTTPS address a plain request for path on host (its Host header) is sent to: host
// without its port (the listened address when the header is missing or odd), the HTTPS port.
std::string RedirectTarget(const std::string& hostHeader, const std::string& fallbackHost,
                           uint16_t httpsPort, const std::string& path);

}  // namespace examserver
