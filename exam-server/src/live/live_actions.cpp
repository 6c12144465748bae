// The live page's room actions: extra time, messages, locking and unlocking an account.
#include "live/live.h"
#include "room_notices.h"

namespace examserver {

namespace {

std::string Field(const std::vector<FormField>& fields, const char* name) {
  const FormField* f = FindField(fields, name);
  return f ? f->value : std::string();
}

LiveReply Json(unsigned status, const std::string& body) {
  LiveReply r;
  r.status = status;
  r.body = body;
  r.contentType = "application/json; charset=utf-8";
  return r;
}

// A whole number within [lo, hi]; false otherwise.
bool ReadMinutes(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  if (text.empty() || text.size() > 4) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out >= lo && out <= hi;
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

std::vector<Candidate> RoomTargets(Store& store, const std::string& database,
                                   const std::string& user, const std::string& department) {
  std::vector<Candidate> out;
  if (!user.empty()) {
    if (auto c = store.findCandidate(database, user)) out.push_back(*c);
    return out;
  }
  for (const Candidate& c : store.listCandidates(database))
    if (department.empty() || c.department == department) out.push_back(c);
  return out;
}

LiveReply Invigilator::roomAction(const std::string& what, const std::vector<FormField>& fields) {
  const std::string database = Field(fields, "database"), user = Field(fields, "user");
  if (!m_store.databaseExists(database)) return Json(404, "{\"error\": \"no such database\"}");
  if (what == "extend") {
    int64_t minutes = 0;
    if (!ReadMinutes(Field(fields, "minutes"), 1, 600, minutes))
      return Json(400, "{\"error\": \"minutes: 1 to 600\"}");
    const auto targets = RoomTargets(m_store, database, user, Field(fields, "department"));
    if (targets.empty()) return Json(404, "{\"error\": \"no such candidate\"}");
    for (const Candidate& c : targets)
      m_store.addRoomNotice(
          RoomNotice{0, "", database, c.user, "extend", minutes, "", "invigilator"});
    return Json(200, "{\"extended\": " + std::to_string(targets.size()) + "}");
  }
  if (what == "message") {
    const std::string text = Trimmed(Field(fields, "text"));
    if (text.empty() || text.size() > 1500)
      return Json(400, "{\"error\": \"text: 1 to 500 characters\"}");
    if (!user.empty() && !m_store.findCandidate(database, user))
      return Json(404, "{\"error\": \"no such candidate\"}");
    const int64_t id =
        m_store.addRoomNotice(RoomNotice{0, "", database, user, "message", 0, text, "invigilator"});
    return Json(200, "{\"message\": " + std::to_string(id) + "}");
  }
  if (!m_store.findCandidate(database, user))
    return Json(404, "{\"error\": \"no such candidate\"}");
  const bool changed = m_room.setLocked(database, user, what == "lock", "invigilator");
  return Json(200, std::string("{\"changed\": ") + (changed ? "true" : "false") + "}");
}

}  // namespace examserver
