// The countdown's minutes against its end moment, and the end moved by extra time.
#include "app/countdown.h"

#include <gtest/gtest.h>

namespace exam {
namespace {

const QDateTime kNow(QDate(2027, 1, 2), QTime(9, 0, 0));

TEST(Countdown, MinutesToEndCountATickAMomentEarlyAsOnTime) {
  struct Case {
    const char* what;
    qint64 msToEnd;
    int minutes;
  };
  const Case cases[] = {
      {"at the end", 0, -1},
      {"a second early: the end's own tick", 1000, -1},
      {"two seconds early", 2000, 0},
      {"a minute and a half-second early", 61500, 0},
      {"just over that", 61501, 1},
      {"thirty minutes and the grace", 30 * 60000 + 1500, 29},
      {"thirty minutes and more", 30 * 60000 + 1501, 30},
      {"ten minutes past the end", -10 * 60000, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Countdown countdown;
    countdown.EndAt = kNow.addMSecs(c.msToEnd);
    EXPECT_EQ(countdown.minutesToEnd(kNow), c.minutes);
  }
}

TEST(Countdown, MovedEndTakesTheMinutesLeftAlong) {
  Countdown countdown;
  countdown.MinutesLeft = 12;
  countdown.EndAt = kNow.addSecs(12 * 60 + 30);
  countdown.moveEnd(15);
  EXPECT_EQ(countdown.MinutesLeft, 27);
  EXPECT_EQ(countdown.EndAt, kNow.addSecs(27 * 60 + 30));
  EXPECT_EQ(countdown.minutesToEnd(kNow), 27);
  countdown.moveEnd(-20);
  EXPECT_EQ(countdown.MinutesLeft, 7);
  EXPECT_EQ(countdown.EndAt, kNow.addSecs(7 * 60 + 30));

  // Without an end moment (a paper without an end time) only the minutes move.
  Countdown noEnd;
  noEnd.moveEnd(10);
  EXPECT_EQ(noEnd.MinutesLeft, 130);
  EXPECT_FALSE(noEnd.EndAt.isValid());
}

}  // namespace
}  // namespace exam
