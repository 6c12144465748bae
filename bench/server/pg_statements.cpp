#include "pg_statements.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace exambench {
namespace {

// A connection to uri, or nullptr with the reason on stderr.
PGconn* Connect(const std::string& uri) {
  PGconn* c = PQconnectdb(uri.c_str());
  if (PQstatus(c) == CONNECTION_OK) return c;
  std::cerr << "pg_stat_statements: " << PQerrorMessage(c);
  PQfinish(c);
  return nullptr;
}

bool Exec(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::cerr << "pg_stat_statements: " << PQresultErrorMessage(r);
  PQclear(r);
  return ok;
}

// The statement on one line, cut to n characters.
std::string OneLine(const char* text, size_t n) {
  std::string out;
  for (const char* p = text; *p && out.size() < n; ++p) {
    char ch = *p == '\n' || *p == '\t' ? ' ' : *p;
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out += ch;
  }
  return out;
}

}  // namespace

std::string PgStatementsSettings() {
  return "-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all";
}

bool PgStatementsReset(const std::string& uri) {
  PGconn* c = Connect(uri);
  if (!c) return false;
  bool ok = Exec(c, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements") &&
            Exec(c, "SELECT pg_stat_statements_reset()");
  PQfinish(c);
  return ok;
}

void PgStatementsPrint(const std::string& uri, int top) {
  PGconn* c = Connect(uri);
  if (!c) return;
  std::string sql =
      "SELECT calls, total_exec_time, total_exec_time / GREATEST(calls, 1), rows, "
      "shared_blks_hit + shared_blks_read, query FROM pg_stat_statements "
      "WHERE query NOT LIKE '%pg_stat_statements%' ORDER BY total_exec_time DESC LIMIT " +
      std::to_string(top);
  PGresult* r = PQexec(c, sql.c_str());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::cerr << "pg_stat_statements: " << PQresultErrorMessage(r);
  } else {
    std::printf("PostgreSQL statements by execution time (pg_stat_statements):\n");
    std::printf("%10s %10s %8s %10s %12s  statement\n", "calls", "total ms", "mean ms", "rows",
                "buffers");
    for (int i = 0; i < PQntuples(r); ++i)
      std::printf("%10s %10.0f %8.3f %10s %12s  %s\n", PQgetvalue(r, i, 0),
                  std::atof(PQgetvalue(r, i, 1)), std::atof(PQgetvalue(r, i, 2)),
                  PQgetvalue(r, i, 3), PQgetvalue(r, i, 4),
                  OneLine(PQgetvalue(r, i, 5), 150).c_str());
  }
  PQclear(r);
  PQfinish(c);
}

}  // namespace exambench
