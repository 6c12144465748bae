#include "server.h"

namespace examserver {

Server::Server(Store& store, const ServerOptions& options)
    : m_log(options.log, options.logStream),
      m_routes(store, options.staticDir, options.throttle, m_log),
      m_transport(options, m_routes, m_log) {}

}  // namespace examserver
