#pragma once
// Opening a PostgreSQL connection with bounds on a stalled network: without them a connection
// whose peer vanished (a dead machine, a cut cable) hangs a request for as long as the kernel
// keeps trying, minutes, instead of failing into the retry page the client knows how to use.
#include <libpq-fe.h>

#include <string>
#include <utility>
#include <vector>

namespace examserver {

// The settings put in front of the address (keyword, value). A setting that the address names
// itself (postgresql://...?connect_timeout=10) wins over these.
const std::vector<std::pair<const char*, const char*>>& PostgresConnectDefaults();

// Connects (never null; check PQstatus). A multi-host address with
// target_session_attrs=read-write finds the primary among its hosts at each new connection.
// Every session, a reset one too, talks UTF-8.
PGconn* ConnectPostgres(const std::string& uri);

}  // namespace examserver
