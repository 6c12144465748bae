#include "pg_cluster.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace examtest {
namespace {

std::string FindBinDir() {
  if (const char* e = std::getenv("EXAM_PG_BINDIR")) return e;
  std::error_code ec;
  std::string best;
  for (const auto& d : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    std::filesystem::path bin = d.path() / "bin";
    if (std::filesystem::exists(bin / "initdb") && bin.string() > best) best = bin.string();
  }
  return best;
}

unsigned FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void StopAtExit() { PgCluster::get().stop(); }

std::string& ExtraSettings() {
  static std::string settings;
  return settings;
}

}  // namespace

PgCluster& PgCluster::get() {
  static PgCluster* cluster = [] {
    auto* c = new PgCluster;
    std::atexit(StopAtExit);
    return c;
  }();
  return *cluster;
}

PgCluster::PgCluster() {
  m_bin = FindBinDir();
  if (m_bin.empty())
    throw std::runtime_error(
        "PostgreSQL cannot be started: no initdb under /usr/lib/postgresql (scripts/setup "
        "installs postgresql-15)");
  makeDir();
  int rc = runAsOwner("'" + m_bin + "/initdb' -D '" + m_dir +
                      "/data' -A trust -U exam -E UTF8 "
                      "--no-sync --locale=C >'" +
                      m_dir + "/initdb.log' 2>&1");
  if (rc != 0)
    throw std::runtime_error("PostgreSQL cannot be started: initdb failed:\n" +
                             Slurp(m_dir + "/initdb.log"));
  start();
}

void PgCluster::makeDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "exam-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("PostgreSQL: mkdtemp failed");
  m_dir = tmpl;
  if (geteuid() == 0) {
    m_runAs = "nobody";
    if (chown(m_dir.c_str(), 65534, 65534) != 0)
      throw std::runtime_error("PostgreSQL: cannot hand " + m_dir + " to nobody");
  }
  m_port = FreePort();
}

PgCluster::PgCluster(StandbyOf from) {
  m_bin = from.primary.m_bin;
  makeDir();
  // -R: the standby's settings (standby.signal, primary_conninfo) come with the backup.
  int rc = runAsOwner("'" + m_bin + "/pg_basebackup' -D '" + m_dir + "/data' -h 127.0.0.1 -p " +
                      std::to_string(from.primary.m_port) +
                      " -U exam -R -X stream -c fast --no-sync >'" + m_dir + "/backup.log' 2>&1");
  if (rc != 0)
    throw std::runtime_error("PostgreSQL standby: pg_basebackup failed:\n" +
                             Slurp(m_dir + "/backup.log"));
  start();
}

std::unique_ptr<PgCluster> PgCluster::standby() {
  return std::unique_ptr<PgCluster>(new PgCluster(StandbyOf{*this}));
}

PgCluster::~PgCluster() { stop(); }

void PgCluster::addServerSettings(const std::string& settings) {
  ExtraSettings() += " " + settings;
}

void PgCluster::start() {
  std::string log = m_dir + "/server.log";
  int rc = runAsOwner("'" + m_bin + "/pg_ctl' -D '" + m_dir + "/data' -l '" + log + "' -w -t 60 " +
                      "-o \"-h 127.0.0.1 -p " + std::to_string(m_port) + " -k '" + m_dir +
                      "' -F -c max_connections=200" + ExtraSettings() + "\" start >/dev/null 2>&1");
  if (rc != 0)
    throw std::runtime_error("PostgreSQL cannot be started on 127.0.0.1:" + std::to_string(m_port) +
                             ":\n" + Slurp(log));
  m_running = true;
}

void PgCluster::kill() {
  runAsOwner("'" + m_bin + "/pg_ctl' -D '" + m_dir + "/data' -m immediate -w stop >/dev/null 2>&1");
}

int PgCluster::runAsOwner(const std::string& command) const {
  std::string cmd = m_runAs.empty()
                        ? command
                        : "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"" +
                              [&] {
                                std::string e;
                                for (char c : command) {
                                  if (c == '"' || c == '\\' || c == '$' || c == '`') e += '\\';
                                  e += c;
                                }
                                return e;
                              }() +
                              "\"";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
}

std::string PgCluster::uri(const std::string& database) const {
  return "postgresql://exam@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

std::string PgCluster::createDatabase() {
  std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++m_next);
  PGconn* c = PQconnectdb(uri("postgres").c_str());
  std::string why;
  if (PQstatus(c) != CONNECTION_OK) {
    why = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) why = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  if (!why.empty()) throw std::runtime_error("PostgreSQL: cannot create a database: " + why);
  return uri(name);
}

void PgCluster::stop() {
  if (!m_running) return;
  m_running = false;
  runAsOwner("'" + m_bin + "/pg_ctl' -D '" + m_dir + "/data' -m immediate -w stop >/dev/null 2>&1");
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
}

}  // namespace examtest
