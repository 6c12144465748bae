#pragma once
// Which certificates the examination server may show over HTTPS (exam.ini [server]
// fingerprint= and ca=), decided alike for the HTTP client and for the views.
#include <string>
#include <vector>

#include "util/text.h"

namespace exam {

struct ServerTrust {
  // A pinned certificate (fingerprint=sha256:...): the server must show exactly this one.
  // A fingerprint that cannot be read pins nothing that could match.
  bool pinned = false;
  std::string sha256;  // 32 bytes; empty when the setting could not be read
  // The authorities (PEM file) the server's certificate must chain to, in place of the
  // system's. Empty: the system's.
  Text caFile;

  // Neither: the system's authorities decide, as libcurl and the engine do by themselves.
  bool custom() const { return pinned || !caFile.empty(); }
};

// "sha256:AB:CD:..." (the prefix, colons and case optional) into its 32 bytes; false when
// the text is no SHA-256 fingerprint.
bool ParseFingerprint(const Text& text, std::string& digest);

// The trust from exam.ini's values; a relative ca file is taken from folder.
ServerTrust TrustFromSettings(const Text& fingerprint, const Text& caFile, const Text& folder);

// Whether the chain the server showed for host (DER certificates, its own first) is one the
// trust takes: the pinned certificate, or one that chains to the ca file's authorities for
// that host name or address; in either case within its dates. A trust that is not custom()
// takes nothing here (the system's authorities are libcurl's and the engine's own check).
// why says what failed.
bool TrustsChain(const ServerTrust& trust, const std::vector<std::string>& derChain,
                 const std::string& host, std::string& why);

}  // namespace exam
