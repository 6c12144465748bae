// exam-server serve: the options, the storage, the server and its addresses, until a signal.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>

#include "admin/certificate.h"
#include "admin/commands.h"
#include "live/live_room.h"
#include "report/late_answers.h"
#include "room.h"
#include "server.h"
#include "store/store.h"
#include "transport/redirect_http.h"

namespace examserver {

namespace {

// Each connection takes a descriptor: lift the soft limit (often 1024) towards the hard one so
// that the connection limit can be reached.
void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) return;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
  setrlimit(RLIMIT_NOFILE, &files);
}

// The addresses a workstation can reach this server at: the one listened on, or for 0.0.0.0
// every IPv4 address of the machine's interfaces but loopback.
std::vector<std::string> WorkstationAddresses(const std::string& listen) {
  if (listen != "0.0.0.0") return {listen};
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) continue;
    std::string a = buf;
    if (a.rfind("127.", 0) == 0) continue;
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

ServerOptions ServeOptions(const Args& args) {
  ServerOptions options;
  options.listen = Optional(args, "listen", "127.0.0.1");
  options.port =
      static_cast<uint16_t>(WholeNumber("port", Optional(args, "port", "8080"), 0, 65535));
  options.staticDir = Optional(args, "static", "");
  if (!options.staticDir.empty() && !std::filesystem::is_directory(options.staticDir))
    throw std::invalid_argument("--static: no such folder: " + options.staticDir.string());
  options.bodyLimit =
      static_cast<uint64_t>(WholeNumber("body-limit", Optional(args, "body-limit", "64"), 1, 4096))
      << 20;
  options.log = !args.options.count("quiet");
  options.connectionsPerAddress = static_cast<unsigned>(WholeNumber(
      "connections-per-address", Optional(args, "connections-per-address", "1000"), 0, 10000));
  options.bodyMemoryLimit = static_cast<uint64_t>(WholeNumber(
                                "body-memory", Optional(args, "body-memory", "256"), 16, 1 << 20))
                            << 20;
  options.diskReserve = static_cast<uint64_t>(WholeNumber(
                            "disk-reserve", Optional(args, "disk-reserve", "256"), 0, 1 << 24))
                        << 20;
  options.uploadDir = Optional(args, "upload-dir", "");
  if (!options.uploadDir.empty() && !std::filesystem::is_directory(options.uploadDir))
    throw std::invalid_argument("--upload-dir: no such folder: " + options.uploadDir.string());
  const std::string cert = Optional(args, "tls-cert", ""), key = Optional(args, "tls-key", "");
  if (cert.empty() != key.empty())
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  if (!cert.empty()) {
    options.tlsCertPem = ReadWholeFile("--tls-cert", cert);
    options.tlsKeyPem = ReadWholeFile("--tls-key", key);
    CertificateFingerprint(options.tlsCertPem);  // a file without a certificate fails here
  } else if (args.options.count("redirect-http")) {
    throw std::invalid_argument("--redirect-http goes with --tls-cert and --tls-key");
  }
  return options;
}

// Where the workstations and the invigilator reach the server, as serve's first lines say.
void PrintAddresses(const ServerOptions& options, uint16_t port, uint16_t redirectPort) {
  const bool https = !options.tlsCertPem.empty();
  const std::string scheme = https ? "https://" : "";
  std::cout << "listening on " << options.listen << ":" << port << std::endl;
  for (const std::string& a : WorkstationAddresses(options.listen))
    std::cout << "workstations: put ip=" << scheme << a << ":" << port
              << " in exam.ini; invigilator: " << (https ? "https://" : "http://") << a << ":"
              << port << "/invigilator/" << std::endl;
  if (https) {
    std::cout << "certificate: " << CertificateFingerprint(options.tlsCertPem)
              << (IsSelfSigned(options.tlsCertPem)
                      ? " (self-signed: put fingerprint=" +
                            CertificateFingerprint(options.tlsCertPem) + " in exam.ini)"
                      : "")
              << std::endl;
  }
  if (redirectPort)
    std::cout << "plain HTTP on " << options.listen << ":" << redirectPort
              << " points to the HTTPS address only" << std::endl;
}

}  // namespace

int Serve(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string data = Required(args, "data");
  // Options are checked before the data file is created or touched.
  ServerOptions options = ServeOptions(args);
  const int lateAfter =
      static_cast<int>(WholeNumber("late-after", Optional(args, "late-after", "15"), 0, 24 * 60));
  const auto store = OpenStore(data);
  if (args.options.count("progress"))
    store->setSetting(
        kProgressSetting,
        std::to_string(WholeNumber("progress", Optional(args, "progress", "0"), 0, 86400)));
  SetLateAfterMinutes(*store, lateAfter);
  RaiseDescriptorLimit(options.connectionLimit + 256);
  Server server(*store, options);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  server.start();
  std::unique_ptr<HttpRedirect> redirect;
  if (args.options.count("redirect-http")) {
    redirect = std::make_unique<HttpRedirect>(
        options.listen,
        static_cast<uint16_t>(
            WholeNumber("redirect-http", args.options.at("redirect-http"), 0, 65535)),
        server.port());
    redirect->start();
  }
  PrintAddresses(options, server.port(), redirect ? redirect->port() : 0);
  if (options.listen.rfind("127.", 0) == 0)
    std::cout << "note: " << options.listen
              << " is this machine only; no workstation can connect. Pass --listen with this "
                 "machine's address on the room's network."
              << std::endl;
  {
    Room room(*store);
    if (room.invigilatorPasswordHash().empty())
      std::cout << "note: no invigilator password yet; set one with 'exam-server "
                   "invigilator-password --data "
                << DisplayLocation(data) << "'" << std::endl;
  }
  while (!g_stop) {
    timespec ts{0, 200 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  if (redirect) redirect->stop();
  // A batch of answers coming in is stored before the server goes (a service's stop).
  server.stopWhenDone(std::chrono::seconds(30));
  std::cerr << "exam-server: stopped" << std::endl;
  return 0;
}

}  // namespace examserver
