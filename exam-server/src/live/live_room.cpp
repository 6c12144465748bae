#include "live/live_room.h"

#include "json_text.h"
#include "room_notices.h"

namespace examserver {

namespace {
std::string Json(const std::string& s) { return JsonString(s, true); }
}  // namespace

int64_t SecondsSince(const std::string& timestamp, std::time_t now) {
  std::tm tm{};
  if (timestamp.size() < 19 ||
      std::sscanf(timestamp.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  if (at == static_cast<std::time_t>(-1)) return -1;
  return now > at ? static_cast<int64_t>(now - at) : 0;
}

bool PostsOverdue(const RoomRow& row, const RoomView& view) {
  if (view.progressSeconds <= 0 || row.handIn || row.logins == 0) return false;
  // The login counts as the first sign of life: a client that never posted after it is
  // overdue too.
  const std::string& last = row.lastAnswerAt > row.lastLogin ? row.lastAnswerAt : row.lastLogin;
  const int64_t age = SecondsSince(last, view.now);
  return age > 2 * view.progressSeconds;
}

std::string RoomCandidateJson(const RoomRow& row, const RoomView& view,
                              const std::string& paperEnd) {
  const auto mine = NoticesFor(view.notices, row.database, row.user);
  const int64_t extra = ExtraMinutes(mine);
  const std::string end = paperEnd.empty() ? "" : ShiftedEnd(paperEnd, extra);
  const int64_t since = row.lastAnswerAt.empty() ? -1 : SecondsSince(row.lastAnswerAt, view.now);
  return ", \"locked\": " +
         std::string(view.locked.count({row.database, row.user}) ? "true" : "false") +
         ", \"extra_minutes\": " + std::to_string(extra) + ", \"end\": " + Json(end) +
         ", \"since_post\": " + std::to_string(since) +
         ", \"overdue\": " + (PostsOverdue(row, view) ? "true" : "false");
}

std::string RoomJson(const RoomView& view) {
  std::string messages;
  for (const RoomNotice& n : view.notices) {
    if (n.kind != "message") continue;
    if (!messages.empty()) messages += ",";
    messages += "\n {\"id\": " + std::to_string(n.id) + ", \"at\": " + Json(n.at) +
                ", \"database\": " + Json(n.database) + ", \"user\": " + Json(n.user) +
                ", \"text\": " + Json(n.text) + "}";
  }
  return ", \"progress_seconds\": " + std::to_string(view.progressSeconds) + ", \"messages\": [" +
         messages + "]";
}

}  // namespace examserver

namespace examserver {

const char* LiveRoomMarkup() {
  return R"HTML(<section id=room><h2>考场 <small id=room-clock></small></h2>
<div class=room-body>
<p class=room-line><label>延长时间 <input id=extend-minutes type=number min=1 max=600 value=10>
分钟</label> <span class=muted id=progress-note></span></p>
<form id=message-form class=room-line><label>发送消息给 <select id=message-to></select></label>
<input id=message-text maxlength=500 placeholder="例如：第3题题目有误，请忽略第2小题">
<button type=submit>发送</button></form>
<ol id=messages class=messages></ol></div></section>)HTML";
}

}  // namespace examserver
