// The window's waits: a pause that keeps the window's events flowing and ends early once
// its condition holds (checked whenever wakeWaits() is called and at the end).
#include <QCoreApplication>
#include <exception>

#include "app/form1.h"
#include "qtkit/local_wait.h"

namespace exam {

bool TForm1::pause(int ms, const std::function<bool()>& until) {
  if (until && until()) return true;
  LocalWait wait;
  bool held = false;
  std::exception_ptr failure;
  if (until) {
    connect(this, &TForm1::wake, wait.context(), [&] {
      if (held || failure) return;
      // An error of the condition ends the wait and reaches the waiting handler, not Qt.
      try {
        held = until();
      } catch (...) {
        failure = std::current_exception();
      }
      if (held || failure) wait.finish();
    });
  }
  wait.run(ms);
  if (failure) std::rethrow_exception(failure);
  if (!held && until && until()) held = true;
  return held;
}

void TForm1::wakeWaits() { emit wake(); }

void TForm1::processMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace exam
