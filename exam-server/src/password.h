#pragma once
// Salted password hashes (PBKDF2-HMAC-SHA256) and a per-process cache of checked logins, so
// that every answer post need not pay the full key derivation again.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

namespace examserver {

constexpr int kDefaultKdfIterations = 100000;

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
std::string HashPassword(const std::string& password, int iterations = kDefaultKdfIterations);
bool VerifyPassword(const std::string& password, const std::string& stored);

// Remembers (account, password, stored hash) triples that verified, keyed by an HMAC under a
// random key made at start-up; nothing of it leaves the process.
class VerifiedCache {
 public:
  VerifiedCache();
  bool check(const std::string& account, const std::string& password, const std::string& stored);

 private:
  std::string keyOf(const std::string& account, const std::string& password,
                    const std::string& stored) const;
  unsigned char m_key[32];
  std::mutex m_mutex;
  std::unordered_set<std::string> m_known;
};

}  // namespace examserver
