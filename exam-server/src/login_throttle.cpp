#include "login_throttle.h"

#include <algorithm>

namespace examserver {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

void LoginThrottle::prune(AddressState& a, Clock::time_point now) {
  while (!a.failures.empty() && now - a.failures.front() > m_options.addressWindow)
    a.failures.pop_front();
  for (auto it = a.logins.begin(); it != a.logins.end();)
    it = now - it->second > m_options.addressWindow ? a.logins.erase(it) : std::next(it);
}

int LoginThrottle::allowance(const AddressState& a) const {
  return m_options.addressFailures + 2 * static_cast<int>(a.logins.size());
}

void LoginThrottle::sweep(Clock::time_point now) {
  // Forget what no longer matters, so that a flood of addresses or names does not grow memory
  // for ever.
  if (now - m_lastSweep < m_options.addressWindow) return;
  m_lastSweep = now;
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    prune(it->second, now);
    bool empty = it->second.failures.empty() && it->second.logins.empty();
    it = empty ? m_addresses.erase(it) : std::next(it);
  }
  for (auto it = m_accounts.begin(); it != m_accounts.end();) {
    bool stale = it->second.failures < m_options.lockFailures && it->second.pending == 0 &&
                 now - it->second.last > m_options.addressWindow + m_options.maxWait;
    it = stale ? m_accounts.erase(it) : std::next(it);
  }
}

milliseconds LoginThrottle::addressWait(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  sweep(now);
  auto it = m_addresses.find(address);
  if (it == m_addresses.end()) return milliseconds(0);
  prune(it->second, now);
  if (static_cast<int>(it->second.failures.size()) < allowance(it->second)) return milliseconds(0);
  auto next = it->second.lastCheck + m_options.addressInterval;
  return next > now ? duration_cast<milliseconds>(next - now) + milliseconds(1) : milliseconds(0);
}

void LoginThrottle::noteAddressCheck(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_addresses.find(address);
  if (it != m_addresses.end()) it->second.lastCheck = Clock::now();
}

milliseconds LoginThrottle::beginAccountCheck(const std::string& account, bool* locked) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *locked = false;
  AccountState& a = m_accounts[account];
  if (a.failures >= m_options.lockFailures) {
    *locked = true;
    return milliseconds(0);
  }
  auto now = Clock::now();
  if (a.failures + a.pending >= m_options.freeFailures) {
    if (a.pending > 0) return m_options.backoff;  // one check at a time from here on
    int steps = std::min(a.failures - m_options.freeFailures, 20);
    milliseconds wait = std::min(m_options.backoff * (int64_t{1} << steps), m_options.maxWait);
    auto next = a.last + wait;
    if (next > now) return duration_cast<milliseconds>(next - now) + milliseconds(1);
  }
  ++a.pending;
  return milliseconds(0);
}

void LoginThrottle::addressFailure(const std::string& address, Clock::time_point now) {
  AddressState& a = m_addresses[address];
  prune(a, now);
  a.failures.push_back(now);
  a.lastCheck = now;
  // The window only needs as many entries as make the address wait.
  while (static_cast<int>(a.failures.size()) > allowance(a) + 1) a.failures.pop_front();
}

bool LoginThrottle::failed(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  addressFailure(address, now);
  AccountState& a = m_accounts[account];
  if (a.pending > 0) --a.pending;
  ++a.failures;
  a.last = now;
  return a.failures == m_options.lockFailures;
}

void LoginThrottle::failedUnknown(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  addressFailure(address, Clock::now());
}

void LoginThrottle::succeeded(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts.erase(account);
  m_addresses[address].logins[account] = Clock::now();
}

void LoginThrottle::lockWritten(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_accounts.find(account);
  if (it != m_accounts.end()) it->second.lockWritten = true;
}

bool LoginThrottle::isLockWritten(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_accounts.find(account);
  return it != m_accounts.end() && it->second.lockWritten;
}

void LoginThrottle::forget(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts.erase(account);
}

}  // namespace examserver
