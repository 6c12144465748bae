#include "room_notices.h"

#include <cstdio>

#include "admin/paper_check.h"
#include "gbk.h"
#include "paper/end_time.h"
#include "util/text.h"

namespace examserver {

std::string NoticeEventText(const RoomNotice& n) {
  if (n.kind == "extend") return "extended " + std::to_string(n.minutes) + " min";
  return "message: " + n.text;
}

std::vector<RoomNotice> NoticesFor(const std::vector<RoomNotice>& all, const std::string& database,
                                   const std::string& user) {
  std::vector<RoomNotice> out;
  for (const RoomNotice& n : all)
    if (n.database == database && (n.user.empty() || n.user == user)) out.push_back(n);
  return out;
}

int64_t ExtraMinutes(const std::vector<RoomNotice>& forCandidate) {
  int64_t total = 0;
  for (const RoomNotice& n : forCandidate)
    if (n.kind == "extend") total += n.minutes;
  return total;
}

std::string ShiftedEnd(const std::string& paperEnd, int64_t minutes) {
  int h = 0, m = 0;
  if (paperEnd.size() != 5 || std::sscanf(paperEnd.c_str(), "%2d:%2d", &h, &m) != 2) return "";
  int64_t at = ((h * 60 + m + minutes) % 1440 + 1440) % 1440;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(at / 60), static_cast<int>(at % 60));
  return buf;
}

std::string PaperEnd(const std::string& paperGbk) {
  const std::optional<std::string> marker = exam::EndTimeMarkerText(paperGbk);
  return marker ? ReadableEndTime(*marker) : "";
}

namespace {

// Inside a comment: nothing that could close it or open markup.
std::string CommentText(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '-')
      out += "&#45;";
    else if (c == '\r' || c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string NoticeComments(const std::vector<RoomNotice>& forCandidate,
                           const std::string& paperEnd) {
  std::string out;
  const int64_t extra = ExtraMinutes(forCandidate);
  const std::string end = extra != 0 ? ShiftedEnd(paperEnd, extra) : "";
  if (!end.empty()) out += "<!--room-end " + end + "-->\r\n";
  for (const RoomNotice& n : forCandidate) {
    if (n.kind != "message") continue;
    const std::string clock = n.at.size() >= 19 ? n.at.substr(11, 8) : n.at;
    out += "<!--room-message id=" + std::to_string(n.id) + " at=" + clock +
           " text=" + GbkFromUtf8Lossy(CommentText(n.text)) + "-->\r\n";
  }
  return out;
}

}  // namespace examserver

namespace examserver {

std::string PaperEnds::of(const std::string& database, const std::string& department) {
  const auto now = std::chrono::steady_clock::now();
  const auto key = std::make_pair(database, department);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_known.find(key);
    if (it != m_known.end() && now - it->second.read < std::chrono::minutes(1))
      return it->second.end;
  }
  const auto paper = m_store.paper(database, department);
  std::string end = paper ? PaperEnd(*paper) : "";
  std::lock_guard<std::mutex> lock(m_mutex);
  m_known[key] = Known{end, now};
  return end;
}

std::string CandidateNotices(Store& store, PaperEnds& ends, const Candidate& c) {
  const auto mine = NoticesFor(store.roomNotices(c.database), c.database, c.user);
  if (mine.empty()) return "";
  return NoticeComments(mine, ends.of(c.database, c.department));
}

}  // namespace examserver
