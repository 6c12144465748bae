#include "server.h"

namespace examserver {

Server::Server(Store& store, const ServerOptions& options)
    : m_log(options.log, options.logStream),
      m_disk(options.diskReserve, m_log),
      m_routes(store, options.staticDir, options.throttle, m_log),
      m_transport(options, m_routes, m_log) {
  m_disk.watch("upload folder", options.uploadDir.empty() ? std::filesystem::temp_directory_path()
                                                          : options.uploadDir);
  if (!IsPostgresLocation(store.location()))
    m_disk.watch("data file", std::filesystem::absolute(store.location()).parent_path());
  m_transport.setDiskWatch(&m_disk);
  m_routes.setDiskWatch(&m_disk);
}

}  // namespace examserver
