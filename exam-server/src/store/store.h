#pragma once
// The server's storage: candidates, papers, every answer submission (history) and the newest
// answer per candidate and document number (current), account locks, and what happens in the
// examination room. A SQLite file by default, or a PostgreSQL database that several servers
// share; both behave alike.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records.h"

namespace examserver {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Identifiers (database, user, name, department) are UTF-8 here.
struct Candidate {
  std::string database, user, passwordHash, name, department;
};

struct StoredAnswer {
  int64_t answerId = 0, submissionId = 0;
  std::string database, user, name, receivedAt, transport;
  std::string docNo, department, kind;  // doc number and department as received (GBK)
  std::string answer, fileName;         // GBK text, or the file's bytes for kind "file"
  bool current = false;
};

// An account refused further password checks after too many wrong ones.
struct LockedAccount {
  std::string database, user, lockedAt, address;
};

struct HandIn {
  std::string at;   // YYYY-MM-DD HH:MM:SS
  std::string how;  // "client": the client's last batch; "invigilator": marked by hand
  int64_t submission = 0;
};

// What became of an answer batch. A batch whose every record repeats the candidate's current
// answer, byte for byte, is taken as accepted and stores nothing (a batch sent again when its
// reply was lost: the history holds it once, and no answer's arrival time moves); its post's
// time is kept as a sign of life (RoomRow::lastAnswerAt), and when it ends a hand-in the
// hand-in is marked and sealed as for a stored one. The storage refuses, in the same
// transaction, a batch that would change the answers of a candidate who has handed in.
struct BatchSeal {
  std::string digest;  // in: the batch's StoredDigest, kept for the hand-in's receipt
  enum class Outcome { Stored, Unchanged, Refused };
  Outcome outcome = Outcome::Stored;
  // Refused, and Unchanged after a hand-in: when the candidate handed in (empty: not yet).
  std::string handedInAt;
  std::string receipt;  // a batch that ends the hand-in (or repeats its end): the receipt
  int64_t answers = 0;  // with a receipt: the answers held for the candidate
};

// A hand-in's receipt and what came after it.
struct HandInSeal {
  std::string receipt;     // empty: no receipt (none handed in by the client, or reopened)
  int64_t answers = 0;     // answers held when the receipt was given
  int64_t postsAfter = 0;  // answer posts refused because the candidate had handed in
};

// One candidate's line on the live page.
struct RoomRow {
  std::string database, user, name, department;
  int64_t logins = 0;
  std::string firstLogin, lastLogin, lastAddress;
  int64_t answers = 0, batches = 0;
  std::string lastAnswerAt;  // the last answer post: a stored batch, or one that repeated it
  std::optional<HandIn> handIn;
  int64_t refusedLogins = 0;  // logins refused because the candidate had handed in
  std::string reopenedAt;     // the invigilator's last reopening, if any
  HandInSeal seal;
};

// A mark a person gave (through import-marks): the newest per candidate and question counts.
struct HandMark {
  std::string database, department, user;  // UTF-8
  std::string question;                    // "3", or "3(2)" for a question's second blank
  std::string mark;                        // a number as written, "2" or "1.5"
  std::string source, at;                  // the file it came from, and when
};

// What the invigilator gives during the examination: extra time or a message, for one
// candidate or (user empty) for every candidate of the database.
struct RoomNotice {
  int64_t id = 0;
  std::string at, database, user;
  std::string kind;  // "extend" or "message"
  int64_t minutes = 0;
  std::string text;  // a message's text (UTF-8)
  std::string by;
};

// One line of the room's events: what was done to whom, when and by whom.
struct RoomEvent {
  std::string at, database, user, what, by;
};

// One stored answer batch, without its answers.
struct SubmissionRow {
  int64_t id = 0;
  std::string database, user, receivedAt;
};

enum class StoreAccess { ReadWrite, ReadOnly };

// The storage, as the room, the routes and the commands use it; a SQLite file or a PostgreSQL
// database behind it (OpenStore). Every writing call is one transaction: all or nothing. Calls
// may come from several threads at once.
class Store {
 public:
  virtual ~Store() = default;

  // Where it was opened from: a file path or a postgresql:// address (DisplayLocation to show).
  virtual std::string location() const = 0;

  virtual std::optional<Candidate> findCandidate(const std::string& database,
                                                 const std::string& user) = 0;
  // The candidate and whether the invigilator has locked his account (isLocked), looked up
  // together: every request checks both.
  struct Account {
    Candidate candidate;
    bool locked = false;
  };
  virtual std::optional<Account> findAccount(const std::string& database, const std::string& user);
  virtual bool databaseExists(const std::string& database) = 0;
  virtual std::optional<std::string> paper(const std::string& database,
                                           const std::string& department) = 0;

  virtual void importCandidates(const std::vector<Candidate>& candidates) = 0;
  virtual void importPaper(const std::string& database, const std::string& department,
                           const std::string& content, const std::string& source) = 0;
  // With handIn, the batch also marks the candidate's hand-in, in the same transaction, and
  // gives its receipt. After a hand-in, see BatchSeal. Returns the submission (0: none stored).
  virtual int64_t storeBatch(const std::string& database, const std::string& user,
                             const std::string& transport, const std::vector<AnswerRecord>& records,
                             int64_t bodyBytes, bool handIn, BatchSeal& seal) = 0;
  // The same for a caller that needs no more than the submission.
  int64_t storeBatch(const std::string& database, const std::string& user,
                     const std::string& transport, const std::vector<AnswerRecord>& records,
                     int64_t bodyBytes, bool handIn = false) {
    BatchSeal seal;
    return storeBatch(database, user, transport, records, bodyBytes, handIn, seal);
  }
  // Per (database, user) that has one; empty database: all.
  virtual std::map<std::pair<std::string, std::string>, HandInSeal> handInSeals(
      const std::string& database) = 0;

  // Accounts locked by the invigilator; the lock outlives a restart and only an
  // administrator lifts it. Empty database or user: all of them.
  virtual void lockAccount(const std::string& database, const std::string& user,
                           const std::string& address) = 0;
  virtual bool isLocked(const std::string& database, const std::string& user) = 0;
  virtual size_t unlockAccounts(const std::string& database, const std::string& user) = 0;
  virtual std::vector<LockedAccount> lockedAccounts(const std::string& database) = 0;

  virtual std::vector<Candidate> listCandidates(const std::string& database) = 0;
  // (database, department)
  virtual std::vector<std::pair<std::string, std::string>> listPapers() = 0;
  // Current answers, or every stored answer with history, ordered by database, user, doc_no,
  // one at a time, so that attachments need not all be in memory at once.
  virtual void forEachAnswer(bool history, const std::string& database,
                             const std::function<void(const StoredAnswer&)>& visit) = 0;
  // Number of current answers per (database, user).
  virtual std::map<std::pair<std::string, std::string>, int64_t> answerCounts(
      const std::string& database) = 0;
  virtual int64_t countAnswers() = 0;
  virtual int64_t countSubmissions() = 0;
  // Every batch stored ('' database: of all), by id.
  virtual std::vector<SubmissionRow> submissions(const std::string& database) = 0;

  // The room.
  virtual void recordLogin(const std::string& database, const std::string& user,
                           const std::string& address, bool refused) = 0;
  virtual std::optional<HandIn> handIn(const std::string& database, const std::string& user) = 0;
  virtual void markHandedIn(const std::string& database, const std::string& user,
                            const std::string& how, int64_t submission) = 0;
  virtual bool reopen(const std::string& database, const std::string& user,
                      const std::string& by) = 0;
  virtual std::vector<RoomRow> roomRows() = 0;
  virtual void setSetting(const std::string& key, const std::string& value) = 0;
  virtual std::string setting(const std::string& key) = 0;  // empty when not set

  // Marking: the answer key of an examination (UTF-8 CSV text, never served) and hand marks.
  virtual void importKey(const std::string& database, const std::string& department,
                         const std::string& text, const std::string& source) = 0;
  virtual std::optional<std::string> answerKey(const std::string& database,
                                               const std::string& department) = 0;
  virtual void storeMarks(const std::vector<HandMark>& marks) = 0;  // in one transaction
  // The newest mark per (database, department, user, question); database '' for all.
  virtual std::vector<HandMark> handMarks(const std::string& database) = 0;
  // The notice and its line in the room's events, in one transaction; returns its id.
  virtual int64_t addRoomNotice(const RoomNotice& notice) = 0;
  // Every notice of the database (empty: of all), in the order given.
  virtual std::vector<RoomNotice> roomNotices(const std::string& database) = 0;
  virtual void recordRoomEvent(const RoomEvent& event) = 0;  // at empty: now
  virtual std::vector<RoomEvent> roomEvents(const std::string& database) = 0;
};

// The version of the tables that this server writes; a storage at an older version is
// upgraded when opened, a newer one refused.
constexpr int64_t kSchemaVersion = 5;

// Whether a --data value names a PostgreSQL database (postgresql:// or postgres://).
bool IsPostgresLocation(const std::string& location);
// The location as it may be shown: a PostgreSQL password is masked.
std::string DisplayLocation(const std::string& location);

// A SQLite file (created when missing; WAL, synchronous=FULL), or a PostgreSQL address. The
// tables are created or upgraded as needed. ReadOnly, for commands that only read (a standby
// serves them), opens a PostgreSQL database without writing anything: the tables are taken as
// they are, never created or upgraded, and every transaction is read-only. A SQLite file is
// opened as always.
std::unique_ptr<Store> OpenStore(const std::string& location,
                                 StoreAccess access = StoreAccess::ReadWrite);
std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, bool readOnly);

// The answers forEachAnswer visits, all held at once.
std::vector<StoredAnswer> CollectAnswers(Store& store, bool history, const std::string& database);

std::string LocalTime(const char* strftimeFormat);  // now, local time
std::string LocalTimestamp();                       // YYYY-MM-DD HH:MM:SS

}  // namespace examserver
