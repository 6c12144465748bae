#include "store/store.h"

#include <ctime>

namespace examserver {

std::string LocalTime(const char* strftimeFormat) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  return buf;
}

std::string LocalTimestamp() { return LocalTime("%Y-%m-%d %H:%M:%S"); }

bool IsPostgresLocation(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string DisplayLocation(const std::string& location) {
  if (!IsPostgresLocation(location)) return location;
  // scheme://user:password@host...: the password never reaches a screen or a log.
  size_t start = location.find("://") + 3;
  size_t at = location.find('@', start);
  size_t slash = location.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return location;
  size_t colon = location.find(':', start);
  std::string out = location;
  if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  size_t q = out.find("password=");
  if (q != std::string::npos) {
    size_t end = out.find('&', q);
    out.replace(q + 9, (end == std::string::npos ? out.size() : end) - q - 9, "***");
  }
  return out;
}

std::unique_ptr<Store> OpenStore(const std::string& location, StoreAccess access) {
  if (IsPostgresLocation(location))
    return OpenPostgresStore(location, access == StoreAccess::ReadOnly);
  return OpenSqliteStore(location);
}

std::optional<Store::Account> Store::findAccount(const std::string& database,
                                                 const std::string& user) {
  auto c = findCandidate(database, user);
  if (!c) return std::nullopt;
  return Account{std::move(*c), isLocked(database, user)};
}

std::vector<StoredAnswer> CollectAnswers(Store& store, bool history, const std::string& database) {
  std::vector<StoredAnswer> out;
  store.forEachAnswer(history, database, [&](const StoredAnswer& a) { out.push_back(a); });
  return out;
}

}  // namespace examserver
