#include "store/pg_run.h"

#include <libpq-events.h>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace examserver::pg {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The statements one session has prepared, by their text; the name each was prepared under.
struct Statements {
  size_t bound;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> names;
  // What the session was set to when it opened (a reading one: read-only), run again on a
  // session made anew. It is not a connection parameter: a multi-host address that looks for
  // a writable host would then find none.
  std::string setup = {};
};

// libpq tells of a new session (PQreset: the server has forgotten every prepared statement,
// and the same PGconn goes on) and of the connection's end (PQfinish).
int StatementEvents(PGEventId id, void* info, void*) {
  if (id == PGEVT_CONNRESET) {
    PGconn* conn = static_cast<PGEventConnReset*>(info)->conn;
    if (auto* s = static_cast<Statements*>(PQinstanceData(conn, StatementEvents))) s->names.clear();
  } else if (id == PGEVT_CONNDESTROY) {
    PGconn* conn = static_cast<PGEventConnDestroy*>(info)->conn;
    delete static_cast<Statements*>(PQinstanceData(conn, StatementEvents));
  }
  return 1;
}

struct Bound {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  int count() const { return static_cast<int>(values.size()); }
};

Bound Bind(std::initializer_list<Param> params) {
  Bound p;
  for (const Param& one : params) {
    p.values.push_back(one.data);
    p.lengths.push_back(static_cast<int>(one.size));
    p.formats.push_back(one.binary ? 1 : 0);
  }
  return p;
}

// The name the statement is prepared under, prepared now on first use; nullptr (run it
// unprepared) on a connection without a memory or beyond its bound. A prepare that fails
// leaves its result in *failed, which says what the statement itself would (a syntax error, a
// missing table, a transaction already failed).
const char* PreparedName(PGconn* conn, const char* sql, int params, PGresult** failed) {
  auto* s = static_cast<Statements*>(PQinstanceData(conn, StatementEvents));
  if (!s) return nullptr;
  auto known = s->names.find(std::string_view(sql));
  if (known == s->names.end()) {
    if (s->names.size() >= s->bound) return nullptr;
    std::string name = "exam_" + std::to_string(s->names.size() + 1);
    PGresult* prepared = PQprepare(conn, name.c_str(), sql, params, nullptr);
    if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
      *failed = prepared;
      return nullptr;
    }
    PQclear(prepared);
    known = s->names.emplace(sql, std::move(name)).first;
  }
  return known->second.c_str();
}

PGresult* Execute(PGconn* conn, const char* sql, const Bound& p) {
  PGresult* failed = nullptr;
  const char* name = PreparedName(conn, sql, p.count(), &failed);
  if (failed) return failed;
  if (!name)
    return PQexecParams(conn, sql, p.count(), nullptr, p.values.data(), p.lengths.data(),
                        p.formats.data(), 1);
  return PQexecPrepared(conn, name, p.count(), p.values.data(), p.lengths.data(), p.formats.data(),
                        1);
}

// Sends the statement into the pipeline, by its prepared name if it has one; false when
// libpq could not.
bool Send(PGconn* conn, const char* name, const char* sql, const Bound& p) {
  return name ? PQsendQueryPrepared(conn, name, p.count(), p.values.data(), p.lengths.data(),
                                    p.formats.data(), 1) != 0
              : PQsendQueryParams(conn, sql, p.count(), nullptr, p.values.data(), p.lengths.data(),
                                  p.formats.data(), 1) != 0;
}

[[noreturn]] void Throw(PGconn* conn, PGresult* r) {
  std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  PQclear(r);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  throw PgError("PostgreSQL: " + why, code, PQstatus(conn) != CONNECTION_OK);
}

}  // namespace

namespace {

void PutInt32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

}  // namespace

void Array::add(const std::string& bytes) {
  PutInt32(m_elements, static_cast<uint32_t>(bytes.size()));
  m_elements += bytes;
  ++m_count;
}

void Array::add(int64_t value) {
  const auto v = static_cast<uint64_t>(value);
  PutInt32(m_elements, 8);
  PutInt32(m_elements, static_cast<uint32_t>(v >> 32));
  PutInt32(m_elements, static_cast<uint32_t>(v));
  ++m_count;
}

void Array::addNull() {
  PutInt32(m_elements, 0xFFFFFFFFu);  // length -1
  m_nulls = true;
  ++m_count;
}

Param Array::param() {
  // Dimensions, whether any element is NULL, the element type; then per dimension its length
  // and lower bound (1); then the elements. No elements: no dimension at all.
  m_wire.clear();
  PutInt32(m_wire, m_count > 0 ? 1 : 0);
  PutInt32(m_wire, m_nulls ? 1 : 0);
  PutInt32(m_wire, m_type);
  if (m_count > 0) {
    PutInt32(m_wire, static_cast<uint32_t>(m_count));
    PutInt32(m_wire, 1);
  }
  m_wire += m_elements;
  return Param::bytes(m_wire);
}

int64_t Result::integer(int row, int col) const {
  if (isNull(row, col)) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(m_r, row, col));
  int n = PQgetlength(m_r, row, col);
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  if (n < 8 && n > 0 && (p[0] & 0x80)) v |= ~uint64_t(0) << (8 * n);  // sign of a short one
  return static_cast<int64_t>(v);
}

bool RememberStatements(PGconn* conn, size_t bound) {
  if (PQinstanceData(conn, StatementEvents)) return true;
  if (!PQregisterEventProc(conn, StatementEvents, "exam-server statements", nullptr)) return false;
  auto* s = new Statements{bound, {}};
  if (PQsetInstanceData(conn, StatementEvents, s)) return true;
  delete s;
  return false;
}

bool StartReadOnlySession(PGconn* conn) {
  if (!RememberStatements(conn)) return false;
  auto* s = static_cast<Statements*>(PQinstanceData(conn, StatementEvents));
  s->setup = "SET default_transaction_read_only = on";
  PGresult* r = PQexec(conn, s->setup.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

size_t PreparedCount(const PGconn* conn) {
  const auto* s = static_cast<const Statements*>(PQinstanceData(conn, StatementEvents));
  return s ? s->names.size() : 0;
}

Result Run(PGconn* conn, const char* sql, std::initializer_list<Param> params) {
  const Bound p = Bind(params);
  bool outside = PQtransactionStatus(conn) == PQTRANS_IDLE;
  PGresult* r = Execute(conn, sql, p);
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && outside &&
      PQstatus(conn) != CONNECTION_OK) {
    // The connection broke while it waited in the pool (PostgreSQL restarted): connect again
    // and run the statement once more. Outside a transaction nothing else depends on it; every
    // single statement here may run twice (a lock or an unlock again, one login noted twice).
    // The new session has prepared nothing yet; the reset told the memory so.
    PQclear(r);
    PQreset(conn);
    const auto* s = static_cast<const Statements*>(PQinstanceData(conn, StatementEvents));
    if (PQstatus(conn) == CONNECTION_OK && s && !s->setup.empty())
      PQclear(PQexec(conn, s->setup.c_str()));
    r = PQstatus(conn) == CONNECTION_OK ? Execute(conn, sql, p) : nullptr;
    st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  }
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Throw(conn, r);
  return Result(r);
}

std::vector<Result> RunPipeline(PGconn* conn, std::initializer_list<Statement> statements) {
  // Prepared first, one by one and outside the pipeline: a prepare is a round trip of its
  // own, once per session.
  std::vector<Bound> bound;
  std::vector<const char*> names;
  for (const Statement& s : statements) {
    bound.push_back(Bind(s.params));
    PGresult* failed = nullptr;
    names.push_back(PreparedName(conn, s.sql, bound.back().count(), &failed));
    if (failed) Throw(conn, failed);
  }
  if (!PQenterPipelineMode(conn)) Throw(conn, nullptr);
  bool sent = true;
  size_t i = 0;
  for (const Statement& s : statements) {
    sent = sent && Send(conn, names[i], s.sql, bound[i]);
    ++i;
  }
  sent = sent && PQpipelineSync(conn);
  std::vector<Result> out;
  PGresult* failed = nullptr;
  for (size_t k = 0; sent && k < statements.size(); ++k) {
    PGresult* r = PQgetResult(conn);
    if (!r) break;  // the connection ended
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
      out.emplace_back(r);
    else if (!failed && st != PGRES_PIPELINE_ABORTED)
      failed = r;
    else
      PQclear(r);
    PQclear(PQgetResult(conn));  // the NULL that ends each statement's results
  }
  // Up to the sync, so that the connection leaves pipeline mode ready for the next statement.
  while (sent && PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = PQgetResult(conn);
    const bool sync = r && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync || !r) break;
  }
  PQexitPipelineMode(conn);
  if (failed || out.size() != statements.size()) Throw(conn, failed);
  return out;
}

void RunScript(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) Throw(conn, r);
  PQclear(r);
}

}  // namespace examserver::pg
