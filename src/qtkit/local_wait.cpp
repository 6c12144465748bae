#include "qtkit/local_wait.h"

#include <algorithm>

namespace exam {

LocalWait::LocalWait(QEventLoop::ProcessEventsFlags flags) : m_flags(flags) {
  m_timer.setSingleShot(true);
  // A coarse timer may end a 10 ms pause half a millisecond late; between a hand-in's batches
  // that adds up.
  m_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
}

void LocalWait::finish() {
  m_finished = true;
  m_loop.quit();
}

bool LocalWait::run(int ms) {
  if (m_finished) return true;
  m_timer.start(std::max(0, ms));
  m_loop.exec(m_flags);
  m_timer.stop();
  return m_finished;
}

}  // namespace exam
