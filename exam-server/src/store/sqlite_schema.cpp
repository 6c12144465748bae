// The SQLite file's tables. Every statement is IF NOT EXISTS: a file of an older version gets
// the tables it lacks and keeps its rows. schema_test.cpp holds them to PostgreSQL's.
#include "store/schema.h"

namespace examserver {
namespace {

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS candidates(
  database TEXT NOT NULL, user TEXT NOT NULL, password_hash TEXT NOT NULL,
  name TEXT NOT NULL, department TEXT NOT NULL,
  PRIMARY KEY(database, user));
CREATE TABLE IF NOT EXISTS papers(
  database TEXT NOT NULL, department TEXT NOT NULL, content BLOB NOT NULL,
  source TEXT NOT NULL, imported_at TEXT NOT NULL,
  PRIMARY KEY(database, department));
CREATE TABLE IF NOT EXISTS submissions(
  id INTEGER PRIMARY KEY, database TEXT NOT NULL, user TEXT NOT NULL,
  received_at TEXT NOT NULL, transport TEXT NOT NULL, records INTEGER NOT NULL,
  body_bytes INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS answers(
  id INTEGER PRIMARY KEY, submission_id INTEGER NOT NULL REFERENCES submissions(id),
  seq INTEGER NOT NULL, database TEXT NOT NULL, user TEXT NOT NULL,
  doc_no BLOB NOT NULL, department BLOB NOT NULL, kind TEXT NOT NULL,
  answer BLOB NOT NULL, file_name BLOB);
CREATE TABLE IF NOT EXISTS login_locks(
  database TEXT NOT NULL, user TEXT NOT NULL, locked_at TEXT NOT NULL, address TEXT NOT NULL,
  PRIMARY KEY(database, user));
CREATE INDEX IF NOT EXISTS answers_by_candidate ON answers(database, user, doc_no);
CREATE TABLE IF NOT EXISTS current_answers(
  database TEXT NOT NULL, user TEXT NOT NULL, doc_no BLOB NOT NULL,
  answer_id INTEGER NOT NULL REFERENCES answers(id),
  PRIMARY KEY(database, user, doc_no));
)SQL";

const char* const kRoomSchema = R"SQL(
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
CREATE TABLE IF NOT EXISTS room_notices(
  id INTEGER PRIMARY KEY, at TEXT NOT NULL, database TEXT NOT NULL, user TEXT NOT NULL,
  kind TEXT NOT NULL, minutes INTEGER NOT NULL, text TEXT NOT NULL, by TEXT NOT NULL);
)SQL";

// Added with version 2: the answer key per examination and the marks given by hand, every import
// kept.
const char* const kMarkingSchema = R"SQL(
CREATE TABLE IF NOT EXISTS answer_keys(
  database TEXT NOT NULL, department TEXT NOT NULL, content TEXT NOT NULL,
  source TEXT NOT NULL, imported_at TEXT NOT NULL, PRIMARY KEY(database, department));
CREATE TABLE IF NOT EXISTS hand_marks(
  id INTEGER PRIMARY KEY, database TEXT NOT NULL, department TEXT NOT NULL, user TEXT NOT NULL,
  question TEXT NOT NULL, mark TEXT NOT NULL, source TEXT NOT NULL, at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS hand_marks_by_candidate
  ON hand_marks(database, department, user, question);
)SQL";

// Version 2: the digests of the batches of a hand-in under way, the receipts of hand-ins, and
// the answer posts refused after one.
const char* const kReceiptSchema = R"SQL(
CREATE TABLE IF NOT EXISTS hand_in_batches(
  database TEXT NOT NULL, user TEXT NOT NULL, submission_id INTEGER NOT NULL,
  digest TEXT NOT NULL, PRIMARY KEY(database, user, submission_id));
CREATE TABLE IF NOT EXISTS receipts(
  database TEXT NOT NULL, user TEXT NOT NULL, code TEXT NOT NULL, answers INTEGER NOT NULL,
  submission_id INTEGER NOT NULL, at TEXT NOT NULL, PRIMARY KEY(database, user));
CREATE TABLE IF NOT EXISTS posts_after_hand_in(
  id INTEGER PRIMARY KEY, database TEXT NOT NULL, user TEXT NOT NULL, at TEXT NOT NULL,
  records INTEGER NOT NULL);
)SQL";

// Version 5: answer posts that repeated what was stored (a batch sent again) store no answers;
// the last one's time still shows that the workstation is alive.
const char* const kRepeatSchema = R"SQL(
CREATE TABLE IF NOT EXISTS repeated_posts(
  database TEXT NOT NULL, user TEXT NOT NULL, at TEXT NOT NULL, posts INTEGER NOT NULL,
  PRIMARY KEY(database, user));
)SQL";

}  // namespace

const std::array<const char*, 5> kSqliteSchema = {kSchema, kRoomSchema, kMarkingSchema,
                                                  kReceiptSchema, kRepeatSchema};

}  // namespace examserver
