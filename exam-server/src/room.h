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

namespace examserver {

class Room {
 public:
  explicit Room(Store& store) : m_store(store.backend()) {}

  void recordLogin(const std::string& database, const std::string& user, const std::string& address,
                   bool refused) {
    m_store.recordLogin(database, user, address, refused);
  }
  std::optional<HandIn> handIn(const std::string& database, const std::string& user) {
    return m_store.handIn(database, user);
  }
  void markHandedIn(const std::string& database, const std::string& user, const std::string& how,
                    int64_t submission) {
    m_store.markHandedIn(database, user, how, submission);
  }
  // Lets a candidate who handed in log in again; false when he had not handed in.
  bool reopen(const std::string& database, const std::string& user, const std::string& by) {
    return m_store.reopen(database, user, by);
  }

  // every candidate, ordered by database, department, user, with the hand-in's receipt
  std::vector<RoomRow> rows();

  void setInvigilatorPasswordHash(const std::string& hash) {
    m_store.setSetting("invigilator_password", hash);
  }
  std::string invigilatorPasswordHash() { return m_store.setting("invigilator_password"); }
  void setSetting(const std::string& key, const std::string& value) {
    m_store.setSetting(key, value);
  }
  std::string setting(const std::string& key) { return m_store.setting(key); }

  // Extra time and messages (room_notices.h), and the room's events.
  int64_t addNotice(const RoomNotice& notice) { return m_store.addRoomNotice(notice); }
  std::vector<RoomNotice> notices(const std::string& database) {
    return m_store.roomNotices(database);
  }
  void recordEvent(const RoomEvent& event) { m_store.recordRoomEvent(event); }
  std::vector<RoomEvent> events(const std::string& database) {
    return m_store.roomEvents(database);
  }
  // Locks or unlocks a candidate's account by the invigilator's hand, with its event.
  // Returns whether anything changed.
  bool setLocked(const std::string& database, const std::string& user, bool locked,
                 const std::string& by);

 private:
  StoreBackend& m_store;
};

// Whether the fields of an answer post end the client's hand-in: the client closes the last
// batch of a hand-in with one "next_record" more than its records need (a record closed by its
// own and then the batch's terminator), which a batch cut by the size rule never has.

bool EndsHandIn(const std::vector<FormField>& fields);

}  // namespace examserver
