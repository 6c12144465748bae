#include "account_gate.h"

#include "gbk.h"

namespace examserver {

namespace {

long Seconds(std::chrono::milliseconds ms) { return static_cast<long>((ms.count() + 999) / 1000); }

}  // namespace

std::vector<std::string> WireReadings(const std::string& wire) {
  std::vector<std::string> out;
  if (auto u = Utf8FromGbkStrict(wire)) out.push_back(*u);
  if (IsValidUtf8(wire) && (out.empty() || out[0] != wire)) out.push_back(wire);
  return out;
}

std::optional<Candidate> AccountGate::lookup(const std::string& databaseWire,
                                             const std::string& userWire, bool* databaseKnown) {
  bool known = false;
  for (const std::string& db : WireReadings(databaseWire)) {
    if (!m_store.databaseExists(db)) continue;
    known = true;
    for (const std::string& user : WireReadings(userWire))
      if (auto c = m_store.findCandidate(db, user)) {
        if (databaseKnown) *databaseKnown = true;
        return c;
      }
  }
  if (databaseKnown) *databaseKnown = known;
  return std::nullopt;
}

std::optional<std::string> AccountGate::matchingPassword(const Candidate& c,
                                                         const std::string& passwordWire) {
  std::string account = c.database + '\0' + c.user;
  for (const std::string& pw : WireReadings(passwordWire))
    if (m_verified.check(account, pw, c.passwordHash)) return pw;
  return std::nullopt;
}

bool AccountGate::locked(const Candidate& c, const std::string& account,
                         std::chrono::milliseconds* wait) {
  if (m_store.isLocked(c.database, c.user)) return true;
  bool lockedHere = false;
  *wait = m_throttle.beginAccountCheck(account, &lockedHere);
  if (!lockedHere) return false;
  if (!m_throttle.isLockWritten(account)) return true;  // on its way to the data file
  // The lock may have been written after the look above; only one that is no longer in the
  // data file now was lifted by the invigilator.
  if (m_store.isLocked(c.database, c.user)) return true;
  // Locked in this process but no longer in the data file: unlocked by the invigilator.
  m_throttle.forget(account);
  *wait = m_throttle.beginAccountCheck(account, &lockedHere);
  return false;
}

void AccountGate::refuseWrongPassword(const Candidate& c, const std::string& account,
                                      const std::string& address) {
  if (!m_throttle.failed(account, address)) return;
  m_store.lockAccount(c.database, c.user, address);
  m_throttle.lockWritten(account);
  m_log.line("account locked after repeated wrong passwords database=" + c.database +
             " user=" + c.user + " address=" + address);
}

AccountCheck AccountGate::check(const std::string& databaseWire, const std::string& userWire,
                                const std::string& passwordWire, const std::string& address) {
  AccountCheck out;
  auto wait = m_throttle.addressWait(address);
  if (wait.count() > 0) {
    out.result = AccountCheck::Wait;
    out.waitSeconds = Seconds(wait);
    return out;
  }
  m_throttle.noteAddressCheck(address);
  bool dbKnown = false;
  out.candidate = lookup(databaseWire, userWire, &dbKnown);
  if (!out.candidate) {
    m_throttle.failedUnknown(address);
    out.result = dbKnown ? AccountCheck::UnknownUser : AccountCheck::UnknownDatabase;
    return out;
  }
  const Candidate& c = *out.candidate;
  std::string account = c.database + '\0' + c.user;
  if (locked(c, account, &wait)) {
    out.result = AccountCheck::Locked;
    return out;
  }
  if (wait.count() > 0) {
    out.result = AccountCheck::Wait;
    out.waitSeconds = Seconds(wait);
    return out;
  }
  auto password = matchingPassword(c, passwordWire);
  if (!password) {
    refuseWrongPassword(c, account, address);
    out.result = AccountCheck::WrongPassword;
    return out;
  }
  m_throttle.succeeded(account, address);
  out.password = *password;
  return out;
}

}  // namespace examserver
