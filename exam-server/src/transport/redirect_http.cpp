#include "transport/redirect_http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <stdexcept>

namespace examserver {

namespace {

bool PlainHost(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The path as it came, cut at anything that could end the header or the page's attribute.
std::string PlainPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\r' || c == '\n' || c == '"' || c == '<' || c == '>' || c == '\'' || c == ' ') break;
    out += c;
  }
  return out.empty() || out[0] != '/' ? "/" : out;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char*,
                     const char*, const char*, size_t* uploadSize, void** context) {
  auto* self = static_cast<HttpRedirect*>(cls);
  // A body (a login post sent in the clear) is read and thrown away, never looked at.
  if (!*context) {
    *context = self;
    return MHD_YES;
  }
  if (*uploadSize) {
    *uploadSize = 0;
    return MHD_YES;
  }
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
  const std::string target =
      RedirectTarget(host ? host : "", self->listen(), self->httpsPort(), url ? url : "/");
  const std::string page =
      "<html><head><title>HTTPS</title></head><body><p>This examination server speaks HTTPS "
      "only: <a href=\"" +
      target + "\">" + target + "</a></p></body></html>\r\n";
  MHD_Response* response = MHD_create_response_from_buffer(
      page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=GBK");
  MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, target.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result rc = MHD_queue_response(connection, MHD_HTTP_MOVED_PERMANENTLY, response);
  MHD_destroy_response(response);
  return rc;
}

}  // namespace

std::string RedirectTarget(const std::string& hostHeader, const std::string& fallbackHost,
                           uint16_t httpsPort, const std::string& path) {
  std::string host = hostHeader;
  // The port: after the last ':' of a name or an IPv4 address, after ']' of an IPv6 one.
  const size_t close = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && (close == std::string::npos || colon > close))
    host = host.substr(0, colon);
  if (!PlainHost(host)) host = fallbackHost;
  return "https://" + host + ":" + std::to_string(httpsPort) + PlainPath(path);
}

HttpRedirect::HttpRedirect(std::string listen, uint16_t port, uint16_t httpsPort)
    : m_listen(std::move(listen)), m_port(port), m_httpsPort(httpsPort) {}

HttpRedirect::~HttpRedirect() { stop(); }

void HttpRedirect::start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_port);
  if (inet_pton(AF_INET, m_listen.c_str(), &addr.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + m_listen);
  m_daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, &OnRequest, this,
      MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_CONNECTION_LIMIT,
      256u, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024), MHD_OPTION_END);
  if (!m_daemon)
    throw std::runtime_error("cannot listen on " + m_listen + ":" + std::to_string(m_port));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  if (info) m_port = info->port;
}

void HttpRedirect::stop() {
  if (m_daemon) {
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
  }
}

}  // namespace examserver
