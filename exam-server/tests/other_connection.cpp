#include <libpq-fe.h>
#include <sqlite3.h>

#include "server_fixture.h"

namespace examtest {

OtherConnection::OtherConnection(const std::string& location) {
  if (examserver::IsPostgresLocation(location)) {
    PGconn* c = PQconnectdb(location.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::string why = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error(why);
    }
    m_pg = c;
  } else {
    sqlite3* db = nullptr;
    if (sqlite3_open(location.c_str(), &db) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + location);
    }
    m_sqlite = db;
  }
}

OtherConnection::~OtherConnection() {
  if (m_pg) PQfinish(static_cast<PGconn*>(m_pg));
  if (m_sqlite) sqlite3_close(static_cast<sqlite3*>(m_sqlite));
}

void OtherConnection::exec(const std::string& sql) {
  if (m_pg) {
    PGresult* r = PQexec(static_cast<PGconn*>(m_pg), sql.c_str());
    std::string why = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
                          ? ""
                          : PQresultErrorMessage(r);
    PQclear(r);
    if (!why.empty()) throw std::runtime_error(sql + ": " + why);
    return;
  }
  char* err = nullptr;
  if (sqlite3_exec(static_cast<sqlite3*>(m_sqlite), sql.c_str(), nullptr, nullptr, &err) !=
      SQLITE_OK) {
    std::string why = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + why);
  }
}

}  // namespace examtest
