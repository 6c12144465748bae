#pragma once
// A wait that keeps the program's events flowing: a local event loop that ends when told to
// or when its time runs out. Connections made with context() as their receiver are dropped
// with the wait, so a signal that arrives after it has ended reaches nothing.
#include <QEventLoop>
#include <QTimer>

namespace exam {

class LocalWait {
 public:
  explicit LocalWait(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
  LocalWait(const LocalWait&) = delete;
  LocalWait& operator=(const LocalWait&) = delete;

  // The receiver for connections that should live as long as the wait.
  QObject* context() { return &m_loop; }
  // Ends the wait (from a handler that runs inside it), or makes a later run() return at once.
  void finish();
  // Processes events until finish() or until ms have passed. True when finish() ended it.
  bool run(int ms);
  bool finished() const { return m_finished; }

 private:
  QEventLoop m_loop;
  QTimer m_timer;
  QEventLoop::ProcessEventsFlags m_flags;
  bool m_finished = false;
};

}  // namespace exam
