#pragma once
// Password guessing is slowed down, never turned into a lock-out. Wrong passwords slow down
// the address and account they come from together (so a guesser does not slow the candidate
// at his own workstation), an account's checks together stay below one a second however many
// machines guess, and the workstation where a candidate logged in goes on at once. Many wrong
// passwords from one address slow that address down, never lock it: a whole room may share
// one address. A right password on the first try never waits.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "routes/aging_map.h"

namespace examserver {

struct ThrottleOptions {
  // Wrong passwords in a row from one address for one account before that pair waits; after
  // that its checks wait backoff, 2 x backoff, 4 x backoff ... (at most maxWait) after its last
  // failure, one at a time.
  int freeFailures = 5;
  std::chrono::milliseconds backoff{1000};
  std::chrono::milliseconds maxWait{60000};
  // An account's checks, whatever the number of machines, in three kinds:
  // - from an address that has not failed for it lately (a candidate's first try at his own
  //   workstation looks like this): at once, up to accountFreshChecks per addressWindow;
  // - from an address within its free failures: at once while the account's bucket of
  //   accountLightChecks (one back per accountLightInterval) lasts;
  // - the rest, and the first two kinds past their allowance: one pace for the account, one
  //   check per accountInterval (0: no shared pace).
  // A guesser needs more addresses than the fresh allowance to crowd out a first try; an
  // account's checks stay below one a second over any two minutes (0.5 a second in the long run).
  int accountFreshChecks = 40;
  int accountLightChecks = 5;
  std::chrono::milliseconds accountLightInterval{10 * 1000};
  std::chrono::milliseconds accountInterval{3000};
  // Wrong passwords (any account, unknown names too) from one address within the window past
  // which that address gets one check per addressInterval. Each account that logged in from
  // the address within the window raises the allowance by two: a room behind one address
  // makes many logins and some mistakes, a guesser from one machine almost only mistakes.
  int addressFailures = 30;
  std::chrono::milliseconds addressWindow{10 * 60 * 1000};
  std::chrono::milliseconds addressInterval{1000};
  // How long the address of a successful check stays the account's workstation without use.
  std::chrono::milliseconds homeLife{4 * 60 * 60 * 1000};
  // Wrong passwords this recent are shown to the invigilator.
  std::chrono::milliseconds recentWindow{5 * 60 * 1000};
};

// An account with recent wrong passwords, for the live page.
struct GuessedAccount {
  std::string account;                                 // as the caller keyed it
  int failures = 0;                                    // within the recent window
  std::vector<std::pair<std::string, int>> addresses;  // the most frequent first, at most 5
  int otherAddresses = 0;                              // beyond those
  std::chrono::steady_clock::time_point last;
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(ThrottleOptions options);

  // Whether home (the account's bytes as sent, with the address) is the workstation where this
  // account last passed a check and has had fewer than the free failures since.
  bool isHome(const std::string& home);
  // How long the address must wait before its next password check (0: none).
  std::chrono::milliseconds addressWait(const std::string& address);
  void noteAddressCheck(const std::string& address);
  // Starts a password check of the account from address unless it must wait (the wait is
  // returned). A started check ends with failed() or succeeded().
  std::chrono::milliseconds beginAccountCheck(const std::string& account,
                                              const std::string& address, bool home = false);
  void failed(const std::string& account, const std::string& address, const std::string& home = {});
  void failedUnknown(const std::string& address);  // no such database or user
  void succeeded(const std::string& account, const std::string& address,
                 const std::string& home = {});
  // Accounts with at least minFailures wrong passwords within the recent window, most first.
  std::vector<GuessedAccount> guessedAccounts(int minFailures);

 private:
  struct PairState {  // one account from one address
    int failures = 0;
    int pending = 0;
    Clock::time_point last;
  };
  struct AccountState {
    std::deque<Clock::time_point> freshChecks;  // within the address window
    double lightTokens = -1;                    // -1: full (never used)
    Clock::time_point lightRefilled;
    Clock::time_point nextPaced;
    std::deque<std::pair<Clock::time_point, std::string>> recent;  // wrong passwords
  };
  struct AddressState {
    std::deque<Clock::time_point> failures;
    // Accounts that logged in from here within the window, and when; the queue holds them in
    // the order they came so that the expired ones fall off its front.
    std::unordered_map<std::string, Clock::time_point> logins;
    std::deque<std::pair<Clock::time_point, std::string>> loginQueue;
    Clock::time_point lastCheck;
  };
  struct HomeState {
    int failures = 0;
  };
  void prune(AddressState& a, Clock::time_point now);
  int allowance(const AddressState& a) const;
  void addressFailure(const std::string& address, Clock::time_point now);
  std::chrono::milliseconds pairWait(const PairState& p, Clock::time_point now) const;
  void noteRecent(AccountState& a, const std::string& address, Clock::time_point now);
  bool takeFresh(AccountState& a, Clock::time_point now);
  bool takeLight(AccountState& a, Clock::time_point now);

  ThrottleOptions m_options;
  std::mutex m_mutex;
  AgingMap<PairState> m_pairs;
  AgingMap<AccountState> m_accounts;
  AgingMap<AddressState> m_addresses;
  AgingMap<HomeState> m_homes;
};

}  // namespace examserver
