#include "admin/certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace examserver {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

Key NewKey() {
  Key key(EVP_RSA_gen(2048));
  Check(key != nullptr, "cannot make a key");
  return key;
}

Key ReadKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Check(key != nullptr, "cannot read the issuer's key");
  return key;
}

Cert ReadCert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Check(cert != nullptr, "no certificate in the PEM text");
  return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::string AltNames(const CertificateRequest& wanted) {
  std::string names;
  if (!wanted.host.empty()) names = "DNS:" + wanted.host;
  for (const std::string& ip : wanted.ips) names += (names.empty() ? "IP:" : ",IP:") + ip;
  return names;
}

std::string Pem(int (*write)(BIO*, void*), void* object) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(write(bio.get(), object) == 1, "cannot write PEM");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

int WriteCert(BIO* bio, void* cert) { return PEM_write_bio_X509(bio, static_cast<X509*>(cert)); }
int WriteKey(BIO* bio, void* key) {
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                  nullptr);
}

void SetNames(X509* cert, X509* issuerCert, const CertificateRequest& wanted) {
  X509_NAME* name = X509_get_subject_name(cert);
  std::string cn = !wanted.host.empty()  ? wanted.host
                   : !wanted.ips.empty() ? wanted.ips.front()
                   : wanted.authority    ? std::string("exam room authority")
                                         : std::string("exam-server");
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("exam-server"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuerCert ? X509_get_subject_name(issuerCert) : name);
}

}  // namespace

CertificateAndKey MakeCertificate(const CertificateRequest& wanted) {
  Key key = NewKey();
  Cert cert(X509_new());
  Check(cert != nullptr, "cannot make a certificate");
  X509_set_version(cert.get(), 2);
  // A random serial: two certificates made for the same name must not look alike to a client.
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial) == 1, "no random bytes");
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), wanted.notBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                  wanted.notBeforeSeconds + wanted.validDays * 86400L);
  X509_set_pubkey(cert.get(), key.get());

  Cert issuerCert;
  Key issuerKey;
  if (wanted.issuer) {
    issuerCert = ReadCert(wanted.issuer->certPem);
    issuerKey = ReadKey(wanted.issuer->keyPem);
  }
  X509* signerCert = issuerCert ? issuerCert.get() : cert.get();
  SetNames(cert.get(), issuerCert.get(), wanted);
  if (wanted.authority) {
    AddExtension(cert.get(), signerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signerCert, NID_key_usage,
                 "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), signerCert, NID_ext_key_usage, "serverAuth");
  }
  AddExtension(cert.get(), signerCert, NID_subject_key_identifier, "hash");
  if (wanted.issuer) AddExtension(cert.get(), signerCert, NID_authority_key_identifier, "keyid");
  const std::string alt = AltNames(wanted);
  if (!alt.empty()) AddExtension(cert.get(), signerCert, NID_subject_alt_name, alt);
  Check(X509_sign(cert.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) > 0,
        "cannot sign");
  return {Pem(&WriteCert, cert.get()), Pem(&WriteKey, key.get())};
}

std::string CertificateFingerprint(const std::string& certPem) {
  Cert cert = ReadCert(certPem);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  Check(X509_digest(cert.get(), EVP_sha256(), md, &n) == 1, "cannot hash");
  static const char* hex = "0123456789ABCDEF";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < n; ++i) {
    if (i) out += ':';
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

bool IsSelfSigned(const std::string& certPem) {
  Cert cert = ReadCert(certPem);
  // Its own name as issuer and its own key's signature (a server certificate may not sign
  // others, so OpenSSL's issuer check would say no).
  return X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())) == 0 &&
         X509_verify(cert.get(), X509_get0_pubkey(cert.get())) == 1;
}

}  // namespace examserver
