#include "transport/body_budget.h"

namespace examserver {

bool BodyBudget::reserve(const std::string& address, uint64_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint64_t& mine = m_byAddress[address];
  if (mine + n > m_perAddress || m_held + n > m_total) {
    if (mine == 0) m_byAddress.erase(address);
    return false;
  }
  mine += n;
  m_held += n;
  if (m_held > m_peak) m_peak = m_held;
  return true;
}

void BodyBudget::release(const std::string& address, uint64_t n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_byAddress.find(address);
  if (it == m_byAddress.end()) return;
  uint64_t back = n < it->second ? n : it->second;
  it->second -= back;
  m_held -= back;
  if (it->second == 0) m_byAddress.erase(it);
}

uint64_t BodyBudget::held() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_held;
}

uint64_t BodyBudget::peak() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

}  // namespace examserver
