// Environment queries of the start-up: the local IPv4 address.
#include "app/form1.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace exam {

namespace {

Text LastIpv4Of(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return Text();
  Text result;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    char buffer[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) result = buffer;
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace

Text LocalAddress() {
#ifdef _WIN32
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return Text();
#endif
  Text result;
  char name[64] = {};
  if (gethostname(name, sizeof name - 1) == 0) result = LastIpv4Of(name);
#ifdef _WIN32
  WSACleanup();
#endif
  return result;
}

}  // namespace exam
