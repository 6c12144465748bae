#pragma once
// A real PostgreSQL for the tests: initdb and pg_ctl in a temporary folder, listening on a free
// port of 127.0.0.1, stopped when the test program ends. As root the server runs as nobody,
// since PostgreSQL refuses to run as root.
#include <memory>
#include <string>

namespace examtest {

class PgCluster {
 public:
  // The cluster of this test program, started on first use. Throws, saying why and with the
  // server's log, when PostgreSQL cannot be started: a test that needs it fails, never passes.
  static PgCluster& get();
  // Server settings ("-c name=value ...") every cluster started from now on gets beside the
  // tests' own (a bench that looks into the server: pg_stat_statements).
  static void addServerSettings(const std::string& settings);

  // A new empty database; its postgresql:// address.
  std::string createDatabase();
  // The address of the server's maintenance database (for statements from outside).
  std::string uri(const std::string& database) const;
  unsigned port() const { return m_port; }
  const std::string& dir() const { return m_dir; }
  const std::string& binDir() const { return m_bin; }
  // Runs a shell command as the cluster's owner; its exit status.
  int runAsOwner(const std::string& command) const;
  void stop();
  // Stops the server at once, as a crash would, and (with start()) brings it back on its port.
  void kill();
  void start();

  // A hot standby of this server, streaming from it, made from a base backup of it now, on a
  // port and in a folder of its own; stopped when dropped.
  std::unique_ptr<PgCluster> standby();
  ~PgCluster();

 private:
  PgCluster();
  struct StandbyOf {
    const PgCluster& primary;
  };
  explicit PgCluster(StandbyOf from);
  void makeDir();
  std::string m_dir, m_bin, m_runAs;
  unsigned m_port = 0;
  int m_next = 0;
  bool m_running = false;
};

// The storages the tests run against.
inline const char* const kStorages[] = {"sqlite", "postgresql"};

}  // namespace examtest
