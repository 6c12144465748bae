#pragma once
// Answers that arrived well after the paper's end time. They are stored all the same (a hand-in
// that failed at the end because the server was down must still go in); the export marks them
// so that the invigilator decides.
#include <optional>
#include <string>

#include "store/store.h"

namespace examserver {

constexpr int kDefaultLateAfterMinutes = 15;

// The grace after the end time that 'serve --late-after' set (kept in the storage so that the
// export, a command of its own, finds it); the default when none was set.
int LateAfterMinutes(Store& store);
void SetLateAfterMinutes(Store& store, int minutes);

struct LateRule {
  std::string endTime;  // "HH:MM", empty: the paper has none (nothing is late)
  int graceMinutes = kDefaultLateAfterMinutes;
};

// How many minutes after the end time an answer received at receivedAt ("YYYY-MM-DD HH:MM:SS",
// local time) came, when that is more than the grace; examDay ("YYYY-MM-DD ..." or empty: the
// answer's own day) is the day the end time falls on.
std::optional<int> MinutesLate(const LateRule& rule, const std::string& examDay,
                               const std::string& receivedAt);

}  // namespace examserver
