#include "password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace examserver {
namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    auto v = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int h = v(s[i]), l = v(s[i + 1]);
    if (h < 0 || l < 0) return false;
    out.push_back(static_cast<unsigned char>(h * 16 + l));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& password, const unsigned char* salt,
                                  size_t saltLen, int iterations) {
  std::vector<unsigned char> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                        static_cast<int>(saltLen), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

}  // namespace

std::string HashPassword(const std::string& password, int iterations) {
  if (iterations < 1) throw std::invalid_argument("iterations");
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes");
  auto dk = Derive(password, salt, sizeof salt, iterations);
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" +
         Hex(dk.data(), dk.size());
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
  const std::string prefix = "pbkdf2-sha256$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  size_t a = prefix.size();
  size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(a, b - a));
  } catch (...) {
    return false;
  }
  if (iterations < 1) return false;
  std::vector<unsigned char> salt, expected;
  if (!Unhex(stored.substr(b + 1, c - b - 1), salt) || !Unhex(stored.substr(c + 1), expected) ||
      expected.empty())
    return false;
  auto dk = Derive(password, salt.data(), salt.size(), iterations);
  return dk.size() == expected.size() && CRYPTO_memcmp(dk.data(), expected.data(), dk.size()) == 0;
}

VerifiedCache::VerifiedCache() {
  if (RAND_bytes(m_key, sizeof m_key) != 1) throw std::runtime_error("no random bytes");
}

std::string VerifiedCache::keyOf(const std::string& account, const std::string& password,
                                 const std::string& stored) const {
  std::string msg;
  for (const std::string* part : {&account, &password, &stored}) {
    msg += std::to_string(part->size());
    msg += ':';
    msg += *part;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

bool VerifiedCache::check(const std::string& account, const std::string& password,
                          const std::string& stored) {
  std::string key = keyOf(account, password, stored);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_known.count(key)) return true;
  }
  if (!VerifyPassword(password, stored)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_known.size() > 100000) m_known.clear();
  m_known.insert(key);
  return true;
}

}  // namespace examserver
