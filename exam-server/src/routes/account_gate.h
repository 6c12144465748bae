#pragma once
// The candidates' password checks (login, the paper's address, answer posts): guessing is
// slowed down, never turned into a lock-out; only the invigilator locks an account.
#include <optional>
#include <string>
#include <vector>

#include "password.h"
#include "routes/login_throttle.h"
#include "store/store.h"
#include "transport/request_log.h"

namespace examserver {

struct AccountCheck {
  enum Result { Ok, UnknownDatabase, UnknownUser, WrongPassword, Wait, Locked } result = Ok;
  std::optional<Candidate> candidate;
  std::string password;  // the reading (UTF-8) that matched
  long waitSeconds = 0;
};

// UTF-8 readings of a wire identifier: as GBK first, then as UTF-8.
std::vector<std::string> WireReadings(const std::string& wire);

class AccountGate {
 public:
  AccountGate(Store& store, const ThrottleOptions& throttle, RequestLog& log)
      : m_store(store), m_throttle(throttle), m_log(log) {}

  // The wire bytes (GBK, or UTF-8 from a browser's address bar) of a request from address.
  AccountCheck check(const std::string& databaseWire, const std::string& userWire,
                     const std::string& passwordWire, const std::string& address);
  // Accounts with recent wrong passwords ("database", "user", how many, from where).
  std::vector<GuessedAccount> guessedAccounts(int minFailures) {
    return m_throttle.guessedAccounts(minFailures);
  }

 private:
  // Resolves wire bytes to a stored candidate.
  std::optional<Store::Account> lookup(const std::string& databaseWire, const std::string& userWire,
                                       bool* databaseKnown);
  // The reading (UTF-8) of the wire password that matches the candidate's, if one does.
  std::optional<std::string> matchingPassword(const Candidate& c, const std::string& passwordWire);
  // What the throttle says before the password is looked at; Ok when it may be checked.
  AccountCheck::Result gateAccount(const Store::Account& a, const std::string& account,
                                   const std::string& address, bool home, long* waitSeconds);

  Store& m_store;
  VerifiedCache m_verified;
  LoginThrottle m_throttle;
  RequestLog& m_log;
};

}  // namespace examserver
