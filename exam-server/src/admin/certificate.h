#pragma once
// Certificates for serving HTTPS: a self-signed one for a room without a certificate
// authority (make-cert), and, for the tests, a small authority and what it signs.
#include <string>
#include <vector>

namespace examserver {

struct CertificateAndKey {
  std::string certPem;
  std::string keyPem;
};

struct CertificateRequest {
  std::string host;               // a DNS name (subjectAltName DNS), may be empty
  std::vector<std::string> ips;   // IPv4/IPv6 addresses (subjectAltName IP)
  long notBeforeSeconds = -3600;  // from now; an hour back, for clocks a little behind
  long validDays = 3650;
  bool authority = false;                     // a certificate authority that signs others
  const CertificateAndKey* issuer = nullptr;  // null: self-signed
};

// A new 2048-bit RSA key and its certificate. Throws std::runtime_error.
CertificateAndKey MakeCertificate(const CertificateRequest& wanted);

// "sha256:AB:CD:..." of the first certificate in the PEM text, as exam.ini's fingerprint=
// takes it. Throws std::runtime_error when there is none.
std::string CertificateFingerprint(const std::string& certPem);

// Whether the first certificate of the PEM text is self-signed (its fingerprint is what the
// workstations pin).
bool IsSelfSigned(const std::string& certPem);

}  // namespace examserver
