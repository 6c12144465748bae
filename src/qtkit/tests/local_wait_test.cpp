#include "qtkit/local_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

namespace exam {

namespace {

// A sender whose signal outlives the waits that listen to it.
class Sender : public QObject {
  Q_OBJECT
 signals:
  void ping();
};

TEST(LocalWait, EndsWhenFinishedAndRunsEventsMeanwhile) {
  LocalWait wait;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  QTimer::singleShot(60, wait.context(), [&] { wait.finish(); });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(wait.run(30000));
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_GT(ticks, 2);
}

TEST(LocalWait, RunsOutItsTime) {
  LocalWait wait;
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  EXPECT_FALSE(wait.run(80));
  EXPECT_TRUE(fired);
  EXPECT_FALSE(wait.finished());
}

TEST(LocalWait, FinishedBeforeItRunsReturnsAtOnce) {
  LocalWait wait;
  wait.finish();
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(wait.run(30000));
  EXPECT_LT(clock.elapsed(), 20000);
}

TEST(LocalWait, ConnectionsToItsContextEndWithIt) {
  Sender sender;
  int heard = 0;
  {
    LocalWait wait;
    QObject::connect(&sender, &Sender::ping, wait.context(), [&] {
      ++heard;
      wait.finish();
    });
    QTimer::singleShot(10, &sender, [&] { emit sender.ping(); });
    EXPECT_TRUE(wait.run(30000));
  }
  emit sender.ping();  // the wait is gone: its handler must not run
  EXPECT_EQ(heard, 1);
}

TEST(LocalWait, NestedWaitsEndEachByItsOwnFinish) {
  LocalWait outer;
  bool innerResult = true;
  QTimer::singleShot(10, [&] {
    LocalWait inner;
    QTimer::singleShot(20, [&] { outer.finish(); });  // the outer one is told first
    innerResult = inner.run(150);
  });
  EXPECT_TRUE(outer.run(30000));
  EXPECT_FALSE(innerResult);
}

}  // namespace

}  // namespace exam

#include "local_wait_test.moc"
