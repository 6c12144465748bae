#pragma once
// SQLite by way of small RAII wrappers: a connection and a prepared statement.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "store/store.h"

namespace examserver {

class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* handle() const { return m_db; }
  void exec(const char* sql);

 private:
  sqlite3* m_db = nullptr;
};

// A prepared statement that binds by position and finalises itself.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, const std::string& text);
  Stmt& bindBlob(int i, const std::string& bytes);  // not copied: bytes outlive the step
  Stmt& bindZeroBlob(int i, uint64_t size);
  Stmt& bind(int i, int64_t v);
  bool step();   // true while a row is available
  void run();    // steps to completion
  void reset();  // ready for new bindings
  std::string text(int col) const;
  std::string blob(int col) const;
  int64_t integer(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace examserver
