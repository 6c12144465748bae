#include "routes/account_gate.h"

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

std::optional<Store::Account> AccountGate::lookup(const std::string& databaseWire,
                                                  const std::string& userWire,
                                                  bool* databaseKnown) {
  // A candidate found says that his database exists: the database itself is looked up only
  // when no candidate is, so that a request of a known candidate costs one look-up.
  bool known = false;
  for (const std::string& db : WireReadings(databaseWire)) {
    for (const std::string& user : WireReadings(userWire))
      if (auto a = m_store.findAccount(db, user)) {
        if (databaseKnown) *databaseKnown = true;
        return a;
      }
    known = known || m_store.databaseExists(db);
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

AccountCheck::Result AccountGate::gateAccount(const Store::Account& a, const std::string& account,
                                              const std::string& address, bool home,
                                              long* waitSeconds) {
  // Only the invigilator locks an account; the lock holds for the right password too.
  if (a.locked) return AccountCheck::Locked;
  auto wait = m_throttle.beginAccountCheck(account, address, home);
  if (wait.count() == 0) return AccountCheck::Ok;
  *waitSeconds = Seconds(wait);
  return AccountCheck::Wait;
}

AccountCheck AccountGate::check(const std::string& databaseWire, const std::string& userWire,
                                const std::string& passwordWire, const std::string& address) {
  AccountCheck out;
  // The workstation that logged in with these bytes goes past the address's slowing: a room
  // behind one address, with a guesser among it, still hands in.
  std::string home = databaseWire + '\0' + userWire + '\0' + address;
  bool atHome = m_throttle.isHome(home);
  if (!atHome) {
    auto wait = m_throttle.addressWait(address);
    if (wait.count() > 0) {
      out.result = AccountCheck::Wait;
      out.waitSeconds = Seconds(wait);
      return out;
    }
    m_throttle.noteAddressCheck(address);
  }
  bool dbKnown = false;
  std::optional<Store::Account> found = lookup(databaseWire, userWire, &dbKnown);
  if (!found) {
    m_throttle.failedUnknown(address);
    out.result = dbKnown ? AccountCheck::UnknownUser : AccountCheck::UnknownDatabase;
    return out;
  }
  out.candidate = found->candidate;
  const Candidate& c = *out.candidate;
  std::string account = c.database + '\0' + c.user;
  out.result = gateAccount(*found, account, address, atHome, &out.waitSeconds);
  if (out.result != AccountCheck::Ok) return out;
  auto password = matchingPassword(c, passwordWire);
  if (!password) {
    m_throttle.failed(account, address, home);
    out.result = AccountCheck::WrongPassword;
    return out;
  }
  m_throttle.succeeded(account, address, home);
  out.password = *password;
  return out;
}

}  // namespace examserver
