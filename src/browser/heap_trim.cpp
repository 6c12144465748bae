#include "browser/heap_trim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace exam {

void TrimFreedHeapSoon(int delayMs) {
#ifdef __GLIBC__
  // The application's own, so that it goes with it.
  static QPointer<QTimer> timer;
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [] { malloc_trim(0); });
  }
  timer->start(delayMs);
#else
  (void)delayMs;
#endif
}

}  // namespace exam
