// The window's waits: they run the events, end early once their condition holds, and pass
// an error of the condition to the waiting handler.
#include <gtest/gtest.h>

#include <QTimer>
#include <stdexcept>

#include "fake_services.h"

namespace exam {

namespace {

TEST(Pause, RunsTheEventsAndEndsWhenWokenWithItsConditionHolding) {
  FakeForm f;
  TForm1& form = *f.form;
  bool answered = false;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  QTimer::singleShot(30, [&] { form.wakeWaits(); });  // not yet answered: the wait goes on
  QTimer::singleShot(60, [&] {
    answered = true;
    form.wakeWaits();
  });
  // A sentinel far later than the wake: the wait must have ended before it.
  bool sentinel = false;
  QTimer::singleShot(20000, [&] { sentinel = true; });
  EXPECT_TRUE(form.pause(30000, [&] { return answered; }));
  EXPECT_FALSE(sentinel);
  EXPECT_GT(ticks, 2);  // events were handled during the wait, not only at its end
}

TEST(Pause, RunsItsTimeWithoutConditionOrWake) {
  FakeForm f;
  TForm1& form = *f.form;
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  EXPECT_FALSE(form.pause(80));
  EXPECT_TRUE(fired);
  // Woken, but the condition does not hold.
  QTimer::singleShot(10, [&] { form.wakeWaits(); });
  EXPECT_FALSE(form.pause(80, [] { return false; }));
  // Holding already: no wait at all.
  EXPECT_TRUE(form.pause(30000, [] { return true; }));
}

TEST(Pause, NestedWaitsEachEndByTheirOwnCondition) {
  FakeForm f;
  TForm1& form = *f.form;
  bool outerDone = false, innerDone = false, innerResult = true;
  QTimer::singleShot(10, [&] {
    // Inside the outer wait, as a tick handler would wait for its own reply.
    QTimer::singleShot(20, [&] {
      outerDone = true;  // the outer reply arrives first; the inner one goes on waiting
      form.wakeWaits();
    });
    innerResult = form.pause(150, [&] { return innerDone; });
  });
  EXPECT_TRUE(form.pause(30000, [&] { return outerDone; }));
  EXPECT_FALSE(innerResult);  // it ran its time out
}

TEST(Pause, AnErrorOfTheConditionReachesTheWaiter) {
  FakeForm f;
  TForm1& form = *f.form;
  bool armed = false;
  QTimer::singleShot(10, [&] {
    armed = true;
    form.wakeWaits();
  });
  EXPECT_THROW(form.pause(30000,
                          [&]() -> bool {
                            if (armed) throw std::runtime_error("view gone");
                            return false;
                          }),
               std::runtime_error);
}

}  // namespace

}  // namespace exam
