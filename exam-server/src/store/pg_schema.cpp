// The PostgreSQL database's tables, version by version. schema_test.cpp holds them, after every
// step, to the SQLite file's.
#include "store/schema.h"

namespace examserver {
namespace {

// Text columns sort by their bytes, as in the SQLite file, whatever the database's locale.
const char* const kSchemaV1 = R"SQL(
CREATE TABLE candidates(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL,
  password_hash TEXT NOT NULL, name TEXT COLLATE "C" NOT NULL,
  department TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY(database, "user"));
CREATE TABLE papers(
  database TEXT COLLATE "C" NOT NULL, department TEXT COLLATE "C" NOT NULL,
  content BYTEA NOT NULL, source TEXT NOT NULL, imported_at TEXT NOT NULL,
  PRIMARY KEY(database, department));
CREATE TABLE submissions(
  id BIGSERIAL PRIMARY KEY, database TEXT COLLATE "C" NOT NULL,
  "user" TEXT COLLATE "C" NOT NULL, received_at TEXT NOT NULL, transport TEXT NOT NULL,
  records BIGINT NOT NULL, body_bytes BIGINT NOT NULL);
CREATE INDEX submissions_by_candidate ON submissions(database, "user");
CREATE TABLE answers(
  id BIGSERIAL PRIMARY KEY, submission_id BIGINT NOT NULL REFERENCES submissions(id),
  seq BIGINT NOT NULL, database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL,
  doc_no BYTEA NOT NULL, department BYTEA NOT NULL, kind TEXT NOT NULL,
  answer BYTEA NOT NULL, file_name BYTEA);
CREATE INDEX answers_by_candidate ON answers(database, "user", doc_no);
-- An answer that came through an upload file, in pieces, so that neither side holds it whole.
CREATE TABLE answer_pieces(
  answer_id BIGINT NOT NULL REFERENCES answers(id), seq INTEGER NOT NULL, bytes BYTEA NOT NULL,
  PRIMARY KEY(answer_id, seq));
CREATE TABLE current_answers(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL, doc_no BYTEA NOT NULL,
  answer_id BIGINT NOT NULL REFERENCES answers(id),
  PRIMARY KEY(database, "user", doc_no));
CREATE INDEX current_answers_by_answer ON current_answers(answer_id);
CREATE TABLE login_locks(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL,
  locked_at TEXT NOT NULL, address TEXT NOT NULL,
  PRIMARY KEY(database, "user"));
CREATE TABLE logins(
  id BIGSERIAL PRIMARY KEY, database TEXT COLLATE "C" NOT NULL,
  "user" TEXT COLLATE "C" NOT NULL, at TEXT NOT NULL, address TEXT NOT NULL,
  refused INTEGER NOT NULL);
CREATE INDEX logins_by_candidate ON logins(database, "user");
CREATE TABLE hand_ins(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL, at TEXT NOT NULL,
  how TEXT NOT NULL, submission_id BIGINT NOT NULL, PRIMARY KEY(database, "user"));
CREATE TABLE room_events(
  id BIGSERIAL PRIMARY KEY, at TEXT NOT NULL, database TEXT COLLATE "C" NOT NULL,
  "user" TEXT COLLATE "C" NOT NULL, what TEXT NOT NULL, "by" TEXT NOT NULL);
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL";

// The answer key per examination and the marks given by hand, every import kept.
const char* const kSchemaMarking = R"SQL(
CREATE TABLE answer_keys(
  database TEXT COLLATE "C" NOT NULL, department TEXT COLLATE "C" NOT NULL,
  content TEXT NOT NULL, source TEXT NOT NULL, imported_at TEXT NOT NULL,
  PRIMARY KEY(database, department));
CREATE TABLE hand_marks(
  id BIGSERIAL PRIMARY KEY, database TEXT COLLATE "C" NOT NULL,
  department TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL,
  question TEXT COLLATE "C" NOT NULL, mark TEXT NOT NULL, source TEXT NOT NULL,
  at TEXT NOT NULL);
CREATE INDEX hand_marks_by_candidate ON hand_marks(database, department, "user", question);
)SQL";

// The invigilator's extra time and messages.
const char* const kSchemaNotices = R"SQL(
CREATE TABLE room_notices(
  id BIGSERIAL PRIMARY KEY, at TEXT NOT NULL, database TEXT COLLATE "C" NOT NULL,
  "user" TEXT COLLATE "C" NOT NULL, kind TEXT NOT NULL, minutes BIGINT NOT NULL,
  text TEXT NOT NULL, "by" TEXT NOT NULL);
)SQL";

// The digests of the batches of a hand-in under way, the receipts of hand-ins, and the answer
// posts refused after one.
const char* const kSchemaReceipts = R"SQL(
CREATE TABLE hand_in_batches(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL,
  submission_id BIGINT NOT NULL, digest TEXT NOT NULL,
  PRIMARY KEY(database, "user", submission_id));
CREATE TABLE receipts(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL, code TEXT NOT NULL,
  answers BIGINT NOT NULL, submission_id BIGINT NOT NULL, at TEXT NOT NULL,
  PRIMARY KEY(database, "user"));
CREATE TABLE posts_after_hand_in(
  id BIGSERIAL PRIMARY KEY, database TEXT COLLATE "C" NOT NULL,
  "user" TEXT COLLATE "C" NOT NULL, at TEXT NOT NULL, records BIGINT NOT NULL);
)SQL";

// Answer posts that repeated what was stored: no answers, the last one's time. IF NOT EXISTS:
// tables taken back to an older version by hand may still hold it.
const char* const kSchemaRepeats = R"SQL(
CREATE TABLE IF NOT EXISTS repeated_posts(
  database TEXT COLLATE "C" NOT NULL, "user" TEXT COLLATE "C" NOT NULL, at TEXT NOT NULL,
  posts BIGINT NOT NULL, PRIMARY KEY(database, "user"));
)SQL";

}  // namespace

const std::array<const char*, kSchemaVersion> kPostgresUpgrades = {
    kSchemaV1, kSchemaMarking, kSchemaNotices, kSchemaReceipts, kSchemaRepeats};

}  // namespace examserver
