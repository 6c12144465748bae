#pragma once
// The invigilator's extra time and messages, and how they reach a candidate's client: in
// comments at the head of the paper and of the reply to an answer post, which a school's own
// server never sends and which the client reads and takes out again.
#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace examserver {

// The line of the room's events that a notice leaves.
std::string NoticeEventText(const RoomNotice& notice);

// The notices meant for this candidate (his own and the whole database's), in order.
std::vector<RoomNotice> NoticesFor(const std::vector<RoomNotice>& all, const std::string& database,
                                   const std::string& user);
// The extra minutes the candidate has been given in all.
int64_t ExtraMinutes(const std::vector<RoomNotice>& forCandidate);

// "HH:MM" moved on by minutes (past midnight it wraps); empty when paperEnd is not "HH:MM".
std::string ShiftedEnd(const std::string& paperEnd, int64_t minutes);

// The paper's end time as "HH:MM" from its <!--endtime marker; empty without a readable one.
std::string PaperEnd(const std::string& paperGbk);

// The comments for the candidate's client (GBK): the end time in force when he has extra time
// and the paper has an end, then every message with its id and time. Empty when there is
// nothing, so that the reply is byte for byte what it was without the live room.
std::string NoticeComments(const std::vector<RoomNotice>& forCandidate,
                           const std::string& paperEnd);

}  // namespace examserver

#include <chrono>
#include <map>
#include <mutex>

namespace examserver {

// The paper's end per examination, read from the stored paper once a minute at most: an
// answer post's reply needs it, and a paper can be large.
class PaperEnds {
 public:
  explicit PaperEnds(Store& store) : m_store(store) {}
  std::string of(const std::string& database, const std::string& department);

 private:
  struct Known {
    std::string end;
    std::chrono::steady_clock::time_point read;
  };
  Store& m_store;
  std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, Known> m_known;
};

// The comments of NoticeComments for the candidate, as his replies carry them.
std::string CandidateNotices(Store& store, PaperEnds& ends, const Candidate& candidate);

}  // namespace examserver

namespace examserver {
// The candidates an action is for: one (user given), or every one of the database, or of the
// department within it when given.
std::vector<Candidate> RoomTargets(Store& store, const std::string& database,
                                   const std::string& user, const std::string& department);
}  // namespace examserver
