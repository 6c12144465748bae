#pragma once
// The candidates' password checks (login, the paper's address, answer posts), slowed down and
// then locked after repeated failures.
#include <optional>
#include <string>
#include <vector>

#include "login_throttle.h"
#include "password.h"
#include "request_log.h"
#include "store.h"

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

 private:
  // Resolves wire bytes to a stored candidate.
  std::optional<Candidate> lookup(const std::string& databaseWire, const std::string& userWire,
                                  bool* databaseKnown);
  // The reading (UTF-8) of the wire password that matches the candidate's, if one does.
  std::optional<std::string> matchingPassword(const Candidate& c, const std::string& passwordWire);
  // Whether the account is locked; a lock of this process that the invigilator lifted from
  // the data file is forgotten and the account check begun again. wait: the throttle's wait.
  bool locked(const Candidate& c, const std::string& account, std::chrono::milliseconds* wait);
  void refuseWrongPassword(const Candidate& c, const std::string& account,
                           const std::string& address);

  Store& m_store;
  VerifiedCache m_verified;
  LoginThrottle m_throttle;
  RequestLog& m_log;
};

}  // namespace examserver
