#pragma once
// The memory that request bodies in flight may hold together, and each client address's share
// of it: a client over its share is refused while the others go on.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace examserver {

class BodyBudget {
 public:
  // total: bytes all bodies together may hold; perAddress: one address's share.
  BodyBudget(uint64_t total, uint64_t perAddress) : m_total(total), m_perAddress(perAddress) {}

  // Reserves n more bytes for a body from address; false (nothing reserved) when that would
  // pass the address's share or the total.
  bool reserve(const std::string& address, uint64_t n);
  void release(const std::string& address, uint64_t n);
  uint64_t held() const;
  uint64_t peak() const;

 private:
  const uint64_t m_total, m_perAddress;
  mutable std::mutex m_mutex;
  uint64_t m_held = 0, m_peak = 0;
  std::unordered_map<std::string, uint64_t> m_byAddress;
};

}  // namespace examserver
