#include "http/server_trust.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "util/gbk.h"
#include "util/paths.h"

namespace exam {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Cert FromDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

bool WithinDates(X509* cert, std::string& why) {
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) {
    why = "the certificate is not valid yet";
    return false;
  }
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) {
    why = "the certificate has expired";
    return false;
  }
  return true;
}

bool IsAddress(const std::string& host) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str());
  if (!ip) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

bool ChainsToAuthority(const ServerTrust& trust, X509* leaf,
                       const std::vector<std::string>& derChain, const std::string& host,
                       std::string& why) {
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store(X509_STORE_new(), X509_STORE_free);
  const std::string caFile = NativePath(trust.caFile).string();
  if (!store || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
    why = "cannot read the authorities of " + trust.caFile;
    return false;
  }
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> rest(
      sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
  for (size_t i = 1; i < derChain.size(); ++i)
    if (Cert c = FromDer(derChain[i])) sk_X509_push(rest.get(), c.release());
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(),
                                                                 X509_STORE_CTX_free);
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, rest.get()) != 1) {
    why = "cannot check the certificate";
    return false;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (IsAddress(host))
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  else
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (X509_verify_cert(ctx.get()) != 1) {
    why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    return false;
  }
  return true;
}

}  // namespace

bool ParseFingerprint(const Text& text, std::string& digest) {
  Text t = text;
  if (t.size() >= 7 && AsciiLower(t.substr(0, 7)) == "sha256:") t = t.substr(7);
  std::string out;
  int high = -1;
  for (const char c : t) {
    if (c == ':' || c == ' ') continue;
    const int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  if (high >= 0 || out.size() != 32) return false;
  digest = out;
  return true;
}

ServerTrust TrustFromSettings(const Text& fingerprint, const Text& caFile, const Text& folder) {
  ServerTrust trust;
  if (!fingerprint.empty()) {
    trust.pinned = true;
    if (!ParseFingerprint(fingerprint, trust.sha256)) trust.sha256.clear();
  }
  if (!caFile.empty()) {
    const bool absolute =
        caFile[0] == '/' || caFile[0] == '\\' || (caFile.size() > 1 && caFile[1] == ':');
    trust.caFile = absolute ? caFile : JoinPath(folder, caFile);
  }
  return trust;
}

bool TrustsChain(const ServerTrust& trust, const std::vector<std::string>& derChain,
                 const std::string& host, std::string& why) {
  if (!trust.custom()) {
    why = "not trusted by the system's authorities";
    return false;
  }
  Cert leaf = derChain.empty() ? nullptr : FromDer(derChain.front());
  if (!leaf) {
    why = "no certificate";
    return false;
  }
  if (!WithinDates(leaf.get(), why)) return false;
  if (trust.pinned) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool same = !trust.sha256.empty() && X509_digest(leaf.get(), EVP_sha256(), md, &n) == 1 &&
                      std::string(reinterpret_cast<char*>(md), n) == trust.sha256;
    if (!same)
      why = trust.sha256.empty() ? "the fingerprint setting cannot be read"
                                 : "not the pinned certificate";
    return same;
  }
  return ChainsToAuthority(trust, leaf.get(), derChain, host, why);
}

}  // namespace exam
