#pragma once
// Password guessing: repeated wrong passwords slow an account down and then lock it until an
// administrator unlocks it; many wrong passwords from one address slow that address down, but
// never lock it, since a whole room may share one address. A correct password on the first try
// never waits.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace examserver {

struct ThrottleOptions {
  // Wrong passwords in a row that an account may have before it waits; after that each further
  // check waits backoff, 2 x backoff, 4 x backoff ... (at most maxWait) after the last failure.
  int freeFailures = 5;
  std::chrono::milliseconds backoff{1000};
  std::chrono::milliseconds maxWait{60000};
  // Wrong passwords in a row that lock the account.
  int lockFailures = 10;
  // Wrong passwords (any account, unknown names too) from one address within the window past
  // which that address gets one check per addressInterval. Each account that logged in from
  // the address within the window raises the allowance by two: a room behind one address
  // makes many logins and some mistakes, a guesser from one machine almost only mistakes.
  int addressFailures = 30;
  std::chrono::milliseconds addressWindow{10 * 60 * 1000};
  std::chrono::milliseconds addressInterval{1000};
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(ThrottleOptions options) : m_options(options) {}

  // How long the address must wait before its next password check (0: none).
  std::chrono::milliseconds addressWait(const std::string& address);
  // Starts a password check of the account unless it must wait (the wait is returned) or has
  // reached the lock count in this process (locked). A started check ends with failed() or
  // succeeded(). Once an account is being slowed down its checks run one at a time, so that
  // parallel guesses do not slip through together.
  std::chrono::milliseconds beginAccountCheck(const std::string& account, bool* locked);
  // Ends a check; returns true when this failure locks the account.
  bool failed(const std::string& account, const std::string& address);
  void failedUnknown(const std::string& address);  // no such database or user
  void succeeded(const std::string& account, const std::string& address);
  // The lock has been written to the data file. Only then does a missing lock there mean that
  // an administrator lifted it, rather than that it is still being written.
  void lockWritten(const std::string& account);
  bool isLockWritten(const std::string& account);
  // The account was unlocked by an administrator: it starts afresh.
  void forget(const std::string& account);
  void noteAddressCheck(const std::string& address);

 private:
  struct AccountState {
    int failures = 0;
    int pending = 0;
    bool lockWritten = false;
    Clock::time_point last;
  };
  struct AddressState {
    std::deque<Clock::time_point> failures;
    std::unordered_map<std::string, Clock::time_point> logins;  // account -> last success
    Clock::time_point lastCheck;
  };
  void prune(AddressState& a, Clock::time_point now);
  int allowance(const AddressState& a) const;
  void addressFailure(const std::string& address, Clock::time_point now);
  void sweep(Clock::time_point now);

  ThrottleOptions m_options;
  std::mutex m_mutex;
  std::unordered_map<std::string, AccountState> m_accounts;
  std::unordered_map<std::string, AddressState> m_addresses;
  Clock::time_point m_lastSweep;
};

}  // namespace examserver
