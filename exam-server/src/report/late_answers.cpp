#include "report/late_answers.h"

#include <cstdio>
#include <ctime>

namespace examserver {

namespace {

constexpr const char* kSetting = "late_after_minutes";

// Minutes since the epoch of "YYYY-MM-DD" and an "HH:MM" (both taken as UTC: only differences
// count).
std::optional<long long> Minutes(const std::string& day, int hour, int minute) {
  int y = 0, mo = 0, d = 0;
  if (std::sscanf(day.c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3) return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<long long>(timegm(&t)) / 60;
}

}  // namespace

int LateAfterMinutes(Store& store) {
  const std::string v = store.setting(kSetting);
  try {
    return v.empty() ? kDefaultLateAfterMinutes : std::stoi(v);
  } catch (const std::exception&) {
    return kDefaultLateAfterMinutes;
  }
}

void SetLateAfterMinutes(Store& store, int minutes) {
  store.setSetting(kSetting, std::to_string(minutes));
}

std::optional<int> MinutesLate(const LateRule& rule, const std::string& examDay,
                               const std::string& receivedAt) {
  int eh = 0, em = 0, rh = 0, rm = 0, rs = 0;
  if (rule.endTime.empty() || std::sscanf(rule.endTime.c_str(), "%2d:%2d", &eh, &em) != 2)
    return std::nullopt;
  if (receivedAt.size() < 19 ||
      std::sscanf(receivedAt.c_str() + 11, "%2d:%2d:%2d", &rh, &rm, &rs) != 3)
    return std::nullopt;
  auto end =
      Minutes(examDay.size() >= 10 ? examDay.substr(0, 10) : receivedAt.substr(0, 10), eh, em);
  auto got = Minutes(receivedAt.substr(0, 10), rh, rm);
  if (!end || !got) return std::nullopt;
  // Seconds count: 11:45:01 is past a grace that ends at 11:45.
  const long long late = *got - *end + (rs > 0 ? 1 : 0);
  if (late <= rule.graceMinutes) return std::nullopt;
  return static_cast<int>(*got - *end);
}

}  // namespace examserver
