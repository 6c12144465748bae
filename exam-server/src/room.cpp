#include "room.h"

namespace examserver {
namespace {

const char* kRoomSchema = R"SQL(
CREATE TABLE IF NOT EXISTS logins(
  id INTEGER PRIMARY KEY, database TEXT NOT NULL, user TEXT NOT NULL, at TEXT NOT NULL,
  address TEXT NOT NULL, refused INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS logins_by_candidate ON logins(database, user);
CREATE TABLE IF NOT EXISTS hand_ins(
  database TEXT NOT NULL, user TEXT NOT NULL, at TEXT NOT NULL, how TEXT NOT NULL,
  submission_id INTEGER NOT NULL, PRIMARY KEY(database, user));
CREATE TABLE IF NOT EXISTS room_events(
  id INTEGER PRIMARY KEY, at TEXT NOT NULL, database TEXT NOT NULL, user TEXT NOT NULL,
  what TEXT NOT NULL, by TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

}  // namespace

Room::Room(const std::string& dataPath) : m_db(std::make_unique<Db>(dataPath)) {
  m_db->exec("PRAGMA journal_mode=WAL");
  m_db->exec("PRAGMA synchronous=FULL");
  m_db->exec(kRoomSchema);
}

void Room::recordLogin(const std::string& database, const std::string& user,
                       const std::string& address, bool refused) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Stmt s(m_db->handle(),
         "INSERT INTO logins(database, user, at, address, refused) VALUES(?,?,?,?,?)");
  s.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, address)
      .bind(5, static_cast<int64_t>(refused ? 1 : 0));
  s.run();
}

std::optional<HandIn> Room::handIn(const std::string& database, const std::string& user) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Stmt s(m_db->handle(),
         "SELECT at, how, submission_id FROM hand_ins WHERE database=? AND user=?");
  s.bind(1, database).bind(2, user);
  if (!s.step()) return std::nullopt;
  return HandIn{s.text(0), s.text(1), s.integer(2)};
}

void Room::markHandedIn(const std::string& database, const std::string& user,
                        const std::string& how, int64_t submission) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_db->exec("BEGIN IMMEDIATE");
  try {
    // A repeated last batch (its reply lost, the client tried again) keeps the first time.
    Stmt s(m_db->handle(),
           "INSERT INTO hand_ins(database, user, at, how, submission_id) VALUES(?,?,?,?,?) "
           "ON CONFLICT(database, user) DO UPDATE SET submission_id=excluded.submission_id");
    s.bind(1, database).bind(2, user).bind(3, LocalTimestamp()).bind(4, how).bind(5, submission);
    s.run();
    if (how != "client") {
      Stmt e(m_db->handle(),
             "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,'handed in',?)");
      e.bind(1, LocalTimestamp()).bind(2, database).bind(3, user).bind(4, how);
      e.run();
    }
    m_db->exec("COMMIT");
  } catch (...) {
    sqlite3_exec(m_db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool Room::reopen(const std::string& database, const std::string& user, const std::string& by) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_db->exec("BEGIN IMMEDIATE");
  try {
    Stmt d(m_db->handle(), "DELETE FROM hand_ins WHERE database=? AND user=?");
    d.bind(1, database).bind(2, user);
    d.run();
    bool had = sqlite3_changes(m_db->handle()) > 0;
    if (had) {
      Stmt e(m_db->handle(),
             "INSERT INTO room_events(at, database, user, what, by) VALUES(?,?,?,'reopened',?)");
      e.bind(1, LocalTimestamp()).bind(2, database).bind(3, user).bind(4, by);
      e.run();
    }
    m_db->exec("COMMIT");
    return had;
  } catch (...) {
    sqlite3_exec(m_db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<RoomRow> Room::rows() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Stmt s(m_db->handle(), R"SQL(
SELECT c.database, c.user, c.name, c.department,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT MIN(at) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT MAX(at) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0),
  (SELECT address FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=0
     ORDER BY id DESC LIMIT 1),
  (SELECT COUNT(*) FROM current_answers k WHERE k.database=c.database AND k.user=c.user),
  (SELECT COUNT(*) FROM submissions s WHERE s.database=c.database AND s.user=c.user),
  (SELECT MAX(received_at) FROM submissions s WHERE s.database=c.database AND s.user=c.user),
  h.at, h.how, h.submission_id,
  (SELECT COUNT(*) FROM logins l WHERE l.database=c.database AND l.user=c.user AND l.refused=1),
  (SELECT MAX(at) FROM room_events e WHERE e.database=c.database AND e.user=c.user
     AND e.what='reopened')
FROM candidates c LEFT JOIN hand_ins h ON h.database=c.database AND h.user=c.user
ORDER BY c.database, c.department, c.user)SQL");
  std::vector<RoomRow> out;
  while (s.step()) {
    RoomRow r;
    r.database = s.text(0);
    r.user = s.text(1);
    r.name = s.text(2);
    r.department = s.text(3);
    r.logins = s.integer(4);
    r.firstLogin = s.text(5);
    r.lastLogin = s.text(6);
    r.lastAddress = s.text(7);
    r.answers = s.integer(8);
    r.batches = s.integer(9);
    r.lastAnswerAt = s.text(10);
    if (!s.isNull(11)) r.handIn = HandIn{s.text(11), s.text(12), s.integer(13)};
    r.refusedLogins = s.integer(14);
    r.reopenedAt = s.text(15);
    out.push_back(std::move(r));
  }
  return out;
}

void Room::setInvigilatorPasswordHash(const std::string& hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Stmt s(m_db->handle(),
         "INSERT INTO settings(key, value) VALUES('invigilator_password', ?) "
         "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  s.bind(1, hash);
  s.run();
}

std::string Room::invigilatorPasswordHash() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Stmt s(m_db->handle(), "SELECT value FROM settings WHERE key='invigilator_password'");
  return s.step() ? s.text(0) : std::string();
}

bool EndsHandIn(const std::vector<FormField>& fields) {
  // Only the record fields count: the account fields come after the records in a form post and
  // before them in a multipart post.
  const std::string* last = nullptr;
  const std::string* beforeLast = nullptr;
  for (const FormField& f : fields) {
    const std::string& n = f.name;
    if (n == "c1" || n == "c3" || n == "c6" || n == "c2" || n == "c2/txt" || n == "next_record") {
      beforeLast = last;
      last = &n;
    }
  }
  return last && beforeLast && *last == "next_record" && *beforeLast == "next_record";
}

}  // namespace examserver
