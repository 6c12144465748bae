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

std::vector<std::vector<std::string>> OtherConnection::rows(const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (m_pg) {
    PGresult* r = PQexec(static_cast<PGconn*>(m_pg), sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::string why = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(sql + ": " + why);
    }
    for (int i = 0; i < PQntuples(r); ++i) {
      out.emplace_back();
      for (int j = 0; j < PQnfields(r); ++j) out.back().push_back(PQgetvalue(r, i, j));
    }
    PQclear(r);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(static_cast<sqlite3*>(m_sqlite), sql.c_str(), -1, &st, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(static_cast<sqlite3*>(m_sqlite)));
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.emplace_back();
    for (int j = 0; j < sqlite3_column_count(st); ++j) {
      const unsigned char* t = sqlite3_column_text(st, j);
      out.back().push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace examtest
