#include "routes/login_throttle.h"

#include <algorithm>
#include <map>

namespace examserver {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

namespace {

// What one account keeps of its recent wrong passwords: enough for the invigilator to see
// who guesses, bounded whatever the guessers send.
constexpr size_t kRecentKept = 256;

milliseconds Until(LoginThrottle::Clock::time_point t, LoginThrottle::Clock::time_point now) {
  return t > now ? duration_cast<milliseconds>(t - now) + milliseconds(1) : milliseconds(0);
}

std::string PairKey(const std::string& account, const std::string& address) {
  return account + '\n' + address;
}

}  // namespace

LoginThrottle::LoginThrottle(ThrottleOptions options)
    : m_options(options),
      m_pairs(options.addressWindow),
      m_accounts(options.addressWindow),
      m_addresses(options.addressWindow),
      m_homes(options.homeLife) {}

void LoginThrottle::prune(AddressState& a, Clock::time_point now) {
  while (!a.failures.empty() && now - a.failures.front() > m_options.addressWindow)
    a.failures.pop_front();
  while (!a.loginQueue.empty() && now - a.loginQueue.front().first > m_options.addressWindow) {
    auto it = a.logins.find(a.loginQueue.front().second);
    if (it != a.logins.end() && it->second == a.loginQueue.front().first) a.logins.erase(it);
    a.loginQueue.pop_front();
  }
}

int LoginThrottle::allowance(const AddressState& a) const {
  return m_options.addressFailures + 2 * static_cast<int>(a.logins.size());
}

bool LoginThrottle::isHome(const std::string& home) {
  std::lock_guard<std::mutex> lock(m_mutex);
  HomeState* h = m_homes.find(home, Clock::now());
  return h && h->failures < m_options.freeFailures;
}

milliseconds LoginThrottle::addressWait(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  AddressState* a = m_addresses.find(address, now);
  if (!a) return milliseconds(0);
  prune(*a, now);
  if (static_cast<int>(a->failures.size()) < allowance(*a)) return milliseconds(0);
  return Until(a->lastCheck + m_options.addressInterval, now);
}

void LoginThrottle::noteAddressCheck(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  if (AddressState* a = m_addresses.find(address, now)) a->lastCheck = now;
}

milliseconds LoginThrottle::pairWait(const PairState& p, Clock::time_point now) const {
  if (p.pending > 0) return m_options.backoff;  // one check at a time from here on
  int steps = std::min(p.failures - m_options.freeFailures, 20);
  milliseconds wait = std::min(m_options.backoff * (int64_t{1} << steps), m_options.maxWait);
  return Until(p.last + wait, now);
}

bool LoginThrottle::takeFresh(AccountState& a, Clock::time_point now) {
  while (!a.freshChecks.empty() && now - a.freshChecks.front() > m_options.addressWindow)
    a.freshChecks.pop_front();
  if (static_cast<int>(a.freshChecks.size()) >= m_options.accountFreshChecks) return false;
  a.freshChecks.push_back(now);
  return true;
}

bool LoginThrottle::takeLight(AccountState& a, Clock::time_point now) {
  const double full = m_options.accountLightChecks;
  if (a.lightTokens < 0) {
    a.lightTokens = full;
    a.lightRefilled = now;
  }
  if (m_options.accountLightInterval.count() > 0) {
    double back = std::chrono::duration<double>(now - a.lightRefilled) /
                  std::chrono::duration<double>(m_options.accountLightInterval);
    a.lightTokens = std::min(full, a.lightTokens + back);
  }
  a.lightRefilled = now;
  if (a.lightTokens < 1) return false;
  a.lightTokens -= 1;
  return true;
}

milliseconds LoginThrottle::beginAccountCheck(const std::string& account,
                                              const std::string& address, bool home) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  PairState& p = m_pairs.at(PairKey(account, address), now);
  bool withinFree = p.failures + p.pending < m_options.freeFailures;
  if (!withinFree) {
    milliseconds wait = pairWait(p, now);
    if (wait.count() > 0) return wait;
  }
  AccountState& a = m_accounts.at(account, now);
  // The workstation that logged in goes on at once while it has not been guessing itself.
  bool atOnce = withinFree && home;
  if (!atOnce && withinFree && p.failures == 0 && p.pending == 0) atOnce = takeFresh(a, now);
  if (!atOnce && withinFree) atOnce = takeLight(a, now);
  if (!atOnce) {
    // The account's shared pace, whatever the number of addresses.
    if (milliseconds wait = Until(a.nextPaced, now); wait.count() > 0) return wait;
    a.nextPaced = now + m_options.accountInterval;
  }
  ++p.pending;
  return milliseconds(0);
}

void LoginThrottle::addressFailure(const std::string& address, Clock::time_point now) {
  AddressState& a = m_addresses.at(address, now);
  prune(a, now);
  a.failures.push_back(now);
  a.lastCheck = now;
  // The window only needs as many entries as make the address wait.
  while (static_cast<int>(a.failures.size()) > allowance(a) + 1) a.failures.pop_front();
}

void LoginThrottle::noteRecent(AccountState& a, const std::string& address, Clock::time_point now) {
  a.recent.emplace_back(now, address);
  while (a.recent.size() > kRecentKept ||
         (!a.recent.empty() && now - a.recent.front().first > m_options.recentWindow))
    a.recent.pop_front();
}

void LoginThrottle::failed(const std::string& account, const std::string& address,
                           const std::string& home) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  addressFailure(address, now);
  PairState& p = m_pairs.at(PairKey(account, address), now);
  if (p.pending > 0) --p.pending;
  ++p.failures;
  p.last = now;
  noteRecent(m_accounts.at(account, now), address, now);
  if (!home.empty())
    if (HomeState* h = m_homes.find(home, now)) ++h->failures;
}

void LoginThrottle::failedUnknown(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  addressFailure(address, Clock::now());
}

void LoginThrottle::succeeded(const std::string& account, const std::string& address,
                              const std::string& home) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  m_pairs.erase(PairKey(account, address));
  if (!home.empty()) m_homes.at(home, now).failures = 0;
  AddressState& a = m_addresses.at(address, now);
  prune(a, now);
  // One queue entry per account and tenth of the window is enough to keep it counted.
  auto it = a.logins.find(account);
  if (it == a.logins.end() || now - it->second > m_options.addressWindow / 10) {
    a.logins[account] = now;
    a.loginQueue.emplace_back(now, account);
  }
}

std::vector<GuessedAccount> LoginThrottle::guessedAccounts(int minFailures) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = Clock::now();
  std::vector<GuessedAccount> out;
  m_accounts.forEach([&](const std::string& account, const AccountState& a) {
    GuessedAccount g;
    std::map<std::string, int> byAddress;
    for (const auto& [at, address] : a.recent)
      if (now - at <= m_options.recentWindow) {
        ++g.failures;
        ++byAddress[address];
        g.last = at;
      }
    if (g.failures < std::max(1, minFailures)) return;
    g.account = account;
    g.addresses.assign(byAddress.begin(), byAddress.end());
    std::stable_sort(g.addresses.begin(), g.addresses.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    if (g.addresses.size() > 5) {
      g.otherAddresses = static_cast<int>(g.addresses.size()) - 5;
      g.addresses.resize(5);
    }
    out.push_back(std::move(g));
  });
  std::sort(out.begin(), out.end(), [](const GuessedAccount& x, const GuessedAccount& y) {
    return x.failures != y.failures ? x.failures > y.failures : x.account < y.account;
  });
  return out;
}

}  // namespace examserver
