#include "app/countdown.h"

#include "app/form1_timers.h"

namespace exam {

int Countdown::minutesToEnd(const QDateTime& now) const {
  // Whole minutes left; a tick a moment early still counts as on time.
  const qint64 ms = now.msecsTo(EndAt) - kEarlyTickMs;
  if (ms <= 0) return static_cast<int>(ms / kMinuteMs) - 1;
  return static_cast<int>((ms + kMinuteMs - 1) / kMinuteMs) - 1;
}

void Countdown::moveEnd(int minutes) {
  MinutesLeft += minutes;
  if (EndAt.isValid()) EndAt = EndAt.addSecs(static_cast<qint64>(minutes) * 60);
}

}  // namespace exam
