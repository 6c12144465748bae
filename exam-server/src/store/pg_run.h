#pragma once
// One statement on a PostgreSQL connection: parameters in, a binary result out, the server's
// message and SQLSTATE on failure. Each distinct statement is prepared once per connection, so
// the server parses and plans it once rather than for every batch.
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/store.h"

namespace examserver::pg {

// A parameter: text (sent as text) or bytes (sent binary, for BYTEA).
struct Param {
  Param(const std::string& text) : data(text.data()), size(text.size()) {}  // NOLINT
  Param(const char* text) : data(text), size(std::strlen(text)) {}          // NOLINT
  static Param bytes(const std::string& b) {
    Param p(b);
    p.binary = true;
    return p;
  }
  static Param number(int64_t v, std::string& holder) {
    holder = std::to_string(v);
    return Param(holder);
  }
  const char* data;
  size_t size;
  bool binary = false;
};

// A one-dimensional array for one parameter, in PostgreSQL's binary form: a statement takes a
// whole batch at once ($n::bigint[], $n::bytea[], $n::text[] with unnest) rather than a
// statement per row.
class Array {
 public:
  enum Element : uint32_t { Int8 = 20, Bytea = 17, Text = 25 };  // the element type's OID
  explicit Array(Element type) : m_type(type) {}
  void add(const std::string& bytes);  // a bytea's bytes, or a text
  void add(int64_t value);             // an int8
  void addNull();
  size_t size() const { return m_count; }
  // The parameter; valid while the array lives and gets no more elements.
  Param param();

 private:
  Element m_type;
  size_t m_count = 0;
  bool m_nulls = false;
  std::string m_elements, m_wire;
};

struct PgError : StoreError {
  PgError(const std::string& what, std::string state, bool broken)
      : StoreError(what), sqlState(std::move(state)), connectionBroken(broken) {}
  std::string sqlState;
  bool connectionBroken;
};

// A result in binary format: bytes as they are, numbers in network order.
class Result {
 public:
  explicit Result(PGresult* r) : m_r(r) {}
  ~Result() { PQclear(m_r); }
  Result(Result&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int rows() const { return PQntuples(m_r); }
  bool isNull(int row, int col) const { return PQgetisnull(m_r, row, col) != 0; }
  std::string bytes(int row, int col) const {
    return std::string(PQgetvalue(m_r, row, col), static_cast<size_t>(PQgetlength(m_r, row, col)));
  }
  int64_t integer(int row, int col) const;
  int64_t affected() const {
    const char* t = PQcmdTuples(m_r);
    return t && *t ? std::stoll(t) : 0;
  }

 private:
  PGresult* m_r;
};

// Statements prepared per connection at most; any further one runs unprepared.
constexpr size_t kPreparedPerConnection = 128;

// Gives conn a memory of its prepared statements (call once, after it connected). The memory
// goes with the session: forgotten when PQreset starts a new one, freed by PQfinish. A
// connection without it runs every statement unprepared. False when libpq refused.
bool RememberStatements(PGconn* conn, size_t bound = kPreparedPerConnection);
// Makes the session read-only, and every session Run makes anew after a reset too (with
// RememberStatements). False when it could not.
bool StartReadOnlySession(PGconn* conn);
// How many statements conn has prepared now (0 without a memory).
size_t PreparedCount(const PGconn* conn);

// Runs one statement and throws on failure with the server's message and SQLSTATE. Outside a
// transaction a connection found broken is connected again and the statement run once more.
Result Run(PGconn* conn, const char* sql, std::initializer_list<Param> params = {});

// One statement of a pipeline, its parameters as for Run.
struct Statement {
  const char* sql;
  std::initializer_list<Param> params;
};

// Runs statements one after the other in the server but in one round trip (libpq's pipeline
// mode), for statements that need nothing of each other's results; inside a transaction, as
// its statements would run one by one. Throws as Run does for the first that failed (the
// rest are not run); a broken connection is not connected again.
std::vector<Result> RunPipeline(PGconn* conn, std::initializer_list<Statement> statements);

// Runs statements without parameters, several at once (the tables' definitions).
void RunScript(PGconn* conn, const char* sql);

}  // namespace examserver::pg
