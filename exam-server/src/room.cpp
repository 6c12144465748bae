#include "room.h"

namespace examserver {

std::vector<RoomRow> Room::rows() {
  std::vector<RoomRow> rows = m_store.roomRows();
  auto seals = m_store.handInSeals("");
  for (RoomRow& r : rows)
    if (auto it = seals.find({r.database, r.user}); it != seals.end()) r.seal = it->second;
  return rows;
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
