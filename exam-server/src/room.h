#pragma once
// What happens in the examination room, kept in the data file beside the answers: who logged in
// when and from where, who has handed in, what the invigilator did, and the invigilator's
// password hash.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "store.h"

namespace examserver {

struct HandIn {
  std::string at;   // YYYY-MM-DD HH:MM:SS
  std::string how;  // "client": the client's last batch; "invigilator": marked by hand
  int64_t submission = 0;
};

// One candidate's line on the live page.
struct RoomRow {
  std::string database, user, name, department;
  int64_t logins = 0;
  std::string firstLogin, lastLogin, lastAddress;
  int64_t answers = 0, batches = 0;
  std::string lastAnswerAt;
  std::optional<HandIn> handIn;
  int64_t refusedLogins = 0;  // logins refused because the candidate had handed in
  std::string reopenedAt;     // the invigilator's last reopening, if any
};

class Room {
 public:
  explicit Room(const std::string& dataPath);

  void recordLogin(const std::string& database, const std::string& user,
                   const std::string& address, bool refused);
  std::optional<HandIn> handIn(const std::string& database, const std::string& user);
  void markHandedIn(const std::string& database, const std::string& user, const std::string& how,
                    int64_t submission);
  // Lets a candidate who handed in log in again; false when he had not handed in.
  bool reopen(const std::string& database, const std::string& user, const std::string& by);

  std::vector<RoomRow> rows();  // every candidate, ordered by database, department, user

  void setInvigilatorPasswordHash(const std::string& hash);
  std::string invigilatorPasswordHash();  // empty when none is set

 private:
  std::mutex m_mutex;
  std::unique_ptr<Db> m_db;
};

// Whether the fields of an answer post end the client's hand-in: the client closes the last
// batch of a hand-in with one "next_record" more than its records need (a record closed by its
// own and then the batch's terminator), which a batch cut by the size rule never has.

bool EndsHandIn(const std::vector<FormField>& fields);

}  // namespace examserver
