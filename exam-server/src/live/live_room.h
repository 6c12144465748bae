#pragma once
// What the live page adds for the room during the examination: per candidate the lock, the
// extra time, the end in force and how long ago his client last posted; for the room the
// messages sent and the progress interval. Kept apart from live.cpp so that its lines merge.
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace examserver {

// Seconds from a stored local timestamp (YYYY-MM-DD HH:MM:SS) to now; -1 when unreadable.
int64_t SecondsSince(const std::string& timestamp, std::time_t now);

struct RoomView {
  std::vector<RoomNotice> notices;                       // of every database
  std::set<std::pair<std::string, std::string>> locked;  // (database, user)
  int64_t progressSeconds = 0;                           // the clients' interval; 0: not posting
  std::time_t now = 0;
};

// The candidate's added JSON members (each beginning with ", ").
std::string RoomCandidateJson(const RoomRow& row, const RoomView& view,
                              const std::string& paperEnd);
// Whether no post came from a working candidate for more than two intervals.
bool PostsOverdue(const RoomRow& row, const RoomView& view);
// The room's added JSON members (each beginning with ", "): messages sent, the interval.
std::string RoomJson(const RoomView& view);

// The setting that holds the clients' progress interval (serve --progress).
constexpr const char* kProgressSetting = "progress_interval";

}  // namespace examserver

namespace examserver {
// The live page's room bar (the clock, the extra-time minutes, the message box and the
// messages sent); its script (resources/live_room.js, which the page's own script calls into)
// and its style (resources/live_room.css) are built in from files.
const char* LiveRoomMarkup();
}  // namespace examserver
