#pragma once
// What PostgreSQL spent its time on during a load run: pg_stat_statements, loaded into the
// bench's own cluster, reset after the seeding and listed by total time after the run.
#include <string>

namespace exambench {

// The server settings that load pg_stat_statements (before the cluster starts).
std::string PgStatementsSettings();
// Creates the extension in the database at uri and forgets what the seeding ran. False, with
// the reason on stderr, when it could not.
bool PgStatementsReset(const std::string& uri);
// The top statements by total execution time: calls, total and mean ms, rows, buffers hit.
void PgStatementsPrint(const std::string& uri, int top);

}  // namespace exambench
