#include "acknowledged.h"

#include <map>
#include <sstream>
#include <unordered_map>

namespace examserver {

std::vector<AcknowledgedBatch> ReadAcknowledged(std::istream& log) {
  static const std::string kMark = " answers stored ";
  constexpr size_t kStamp = 19;  // YYYY-MM-DD HH:MM:SS
  std::vector<AcknowledgedBatch> out;
  std::string line;
  while (std::getline(log, line)) {
    if (line.size() < kStamp + kMark.size() || line.compare(kStamp, kMark.size(), kMark) != 0)
      continue;
    AcknowledgedBatch b;
    b.at = line.substr(0, kStamp);
    std::istringstream fields(line.substr(kStamp + kMark.size()));
    std::string field;
    bool hasDatabase = false, hasUser = false, hasSubmission = false;
    while (fields >> field) {
      size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "database") {
        b.database = value;
        hasDatabase = true;
      } else if (key == "user") {
        b.user = value;
        hasUser = true;
      } else if (key == "submission") {
        try {
          b.submission = std::stoll(value);
          hasSubmission = b.submission > 0;
        } catch (const std::exception&) {
        }
      }
    }
    if (hasDatabase && hasUser && hasSubmission) out.push_back(std::move(b));
  }
  return out;
}

std::vector<MissingBatches> FindMissingBatches(const std::vector<AcknowledgedBatch>& acknowledged,
                                               const std::vector<SubmissionRow>& stored) {
  std::unordered_map<int64_t, const SubmissionRow*> byId;
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::string> lastStored;
  for (const SubmissionRow& s : stored) {
    byId[s.id] = &s;
    std::string& last = lastStored[{s.database, s.user}];
    if (s.receivedAt > last) last = s.receivedAt;
  }
  std::map<Key, MissingBatches> missing;
  for (const AcknowledgedBatch& a : acknowledged) {
    auto it = byId.find(a.submission);
    bool held = it != byId.end() && it->second->database == a.database &&
                it->second->user == a.user && it->second->receivedAt <= a.at;
    if (held) continue;
    MissingBatches& m = missing[{a.database, a.user}];
    m.database = a.database;
    m.user = a.user;
    ++m.missing;
    if (a.at > m.lastAcknowledged) m.lastAcknowledged = a.at;
  }
  std::vector<MissingBatches> out;
  for (auto& [key, m] : missing) {
    if (auto s = lastStored.find(key); s != lastStored.end()) m.lastStored = s->second;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace examserver
