#pragma once
// The examination's time: the minutes left and the moment they run to. The paper's end time
// sets it at login, Timer2's ticks count it down, the invigilator's extra time moves it
// (TForm1::countdown() for the readers).
#include <QDateTime>

#include "util/text.h"

namespace exam {

struct Countdown {
  // Minutes of examination time left (120 until the login computes them), below 0 once the
  // time is up.
  int MinutesLeft = 120;
  // The paper's end as a moment of the window's clock (invalid when the paper or the login
  // gives none); the ticks are timed to it.
  QDateTime EndAt;
  // The end time the invigilator gave ("HH:MM"), empty when none. The paper's own end time
  // stays as it is: the answer folder's record tells this examination by it.
  Text ExtendedEnd;

  // Whole minutes from now to EndAt, -1 once it is reached.
  int minutesToEnd(const QDateTime& now) const;
  // The end moved by that many minutes (negative: earlier), the minutes left with it.
  void moveEnd(int minutes);
};

}  // namespace exam
