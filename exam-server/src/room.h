#pragma once
// What happens in the examination room, kept in the data file beside the answers: who logged in
// when and from where, who has handed in, what the invigilator did, and the invigilator's
// password hash.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "store/store.h"
#include "transport/form_field.h"

namespace examserver {

// What the room adds to the storage: the live page's rows with each hand-in's receipt, the
// invigilator's locks with their events, and where the invigilator's password hash is kept.
class Room {
 public:
  explicit Room(Store& store) : m_store(store) {}

  // every candidate, ordered by database, department, user, with the hand-in's receipt
  std::vector<RoomRow> rows();

  void setInvigilatorPasswordHash(const std::string& hash) {
    m_store.setSetting(kInvigilatorPasswordSetting, hash);
  }
  std::string invigilatorPasswordHash() { return m_store.setting(kInvigilatorPasswordSetting); }

  // Locks or unlocks a candidate's account by the invigilator's hand, with its event.
  // Returns whether anything changed.
  bool setLocked(const std::string& database, const std::string& user, bool locked,
                 const std::string& by);

 private:
  static constexpr const char* kInvigilatorPasswordSetting = "invigilator_password";
  Store& m_store;
};

// Whether the fields of an answer post end the client's hand-in: the client closes the last
// batch of a hand-in with one "next_record" more than its records need (a record closed by its
// own and then the batch's terminator), which a batch cut by the size rule never has.

bool EndsHandIn(const std::vector<FormField>& fields);

}  // namespace examserver
