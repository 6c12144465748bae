// exam-server make-cert: a self-signed certificate and its key for serving HTTPS.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "admin/certificate.h"
#include "admin/commands.h"

namespace examserver {

namespace {

// A key is readable by its owner from its first byte on.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes, bool secret) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0)
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  if (secret) fchmod(fd, 0600);  // an existing file (--force) keeps no wider rights
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string a; std::getline(s, a, ',');) {
    if (a.empty()) continue;
    unsigned char buf[16];
    if (inet_pton(AF_INET, a.c_str(), buf) != 1 && inet_pton(AF_INET6, a.c_str(), buf) != 1)
      throw std::invalid_argument("--ip: not an IP address: " + a);
    out.push_back(a);
  }
  return out;
}

}  // namespace

int MakeCertCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  CertificateRequest wanted;
  wanted.host = Optional(args, "host", "");
  wanted.ips = AddressList(Optional(args, "ip", ""));
  if (wanted.host.empty() && wanted.ips.empty())
    throw std::invalid_argument("give --host NAME or --ip ADDR (or both)");
  wanted.validDays = WholeNumber("days", Optional(args, "days", "3650"), 1, 36500);
  const std::filesystem::path out = Optional(args, "out", ".");
  if (!std::filesystem::is_directory(out))
    throw std::invalid_argument("--out: no such folder: " + out.string());
  const std::filesystem::path certFile = out / "exam-server.crt", keyFile = out / "exam-server.key";
  if (!args.options.count("force") &&
      (std::filesystem::exists(certFile) || std::filesystem::exists(keyFile)))
    throw std::runtime_error(certFile.string() + " or " + keyFile.string() +
                             " exists; the workstations may pin it (--force replaces it)");
  const CertificateAndKey made = MakeCertificate(wanted);
  WriteNewFile(keyFile, made.keyPem, true);
  WriteNewFile(certFile, made.certPem, false);
  std::cout << "certificate: " << certFile.string() << "\nkey: " << keyFile.string()
            << "\nserve with: exam-server serve --tls-cert " << certFile.string() << " --tls-key "
            << keyFile.string() << " ...\nworkstations' exam.ini, [server]:\n"
            << "fingerprint=" << CertificateFingerprint(made.certPem) << "\n";
  return 0;
}

}  // namespace examserver
