#include "store/pg_connect.h"

namespace examserver {

const std::vector<std::pair<const char*, const char*>>& PostgresConnectDefaults() {
  // A few seconds per host to connect; a peer that stops answering is noticed within about
  // 5 s, whether the request was in flight (tcp_user_timeout: sent data not acknowledged) or
  // waiting for a reply (keepalives: probes unanswered). A slow query on a healthy network is
  // not cut: the peer's kernel acknowledges and answers the probes.
  static const std::vector<std::pair<const char*, const char*>> defaults = {
      {"connect_timeout", "3"},     {"keepalives", "1"},       {"keepalives_idle", "2"},
      {"keepalives_interval", "1"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "5000"},
  };
  return defaults;
}

PGconn* ConnectPostgres(const std::string& uri) {
  // Entries before the expanded address are overridden by what the address itself says.
  std::vector<const char*> keys, values;
  for (const auto& [key, value] : PostgresConnectDefaults()) {
    keys.push_back(key);
    values.push_back(value);
  }
  keys.push_back("dbname");
  values.push_back(uri.c_str());
  // After the address, so that it holds, and a parameter of the connection, so that a session
  // made anew (PQreset after PostgreSQL restarted) talks UTF-8 too.
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectdbParams(keys.data(), values.data(), 1);
}

}  // namespace examserver
