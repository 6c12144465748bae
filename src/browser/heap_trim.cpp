#include "browser/heap_trim.h"

#include <QCoreApplication>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace exam {

void TrimFreedHeapSoon(int delayMs) {
#ifdef __GLIBC__
  static QTimer* timer = [] {
    auto* t = new QTimer(QCoreApplication::instance());
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, t, [] { malloc_trim(0); });
    return t;
  }();
  timer->start(delayMs);
#else
  (void)delayMs;
#endif
}

}  // namespace exam
