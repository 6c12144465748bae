#include "app/view_zoom.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <cmath>

#include "app/form1.h"

namespace exam {

namespace {

const double kSteps[] = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// Whether w lies in one of the window's two page views.
bool InPageView(TForm1& f, QObject* watched) {
  for (QObject* o = watched; o; o = o->parent())
    if (o == f.WB1->widget() || o == f.WBAns->widget()) return true;
  return false;
}

int KeyDirection(const QKeyEvent& key) {
  if (!(key.modifiers() & Qt::ControlModifier)) return 2;
  switch (key.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return 1;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return -1;
    case Qt::Key_0:
      return 0;
    default:
      return 2;
  }
}

}  // namespace

double ZoomStep(double current, int direction) {
  if (direction == 0) return 1.0;
  const size_t count = sizeof kSteps / sizeof kSteps[0];
  if (direction > 0) {
    for (const double s : kSteps)
      if (s > current + 1e-6) return s;
    return kSteps[count - 1];
  }
  for (size_t i = count; i-- > 0;)
    if (kSteps[i] < current - 1e-6) return kSteps[i];
  return kSteps[0];
}

ViewZoom::ViewZoom(TForm1& form) : QObject(&form), m_form(form) { qApp->installEventFilter(this); }

bool ViewZoom::eventFilter(QObject* watched, QEvent* event) {
  int direction = 2;
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == &m_form) {
    direction = KeyDirection(*static_cast<QKeyEvent*>(event));
  } else if (event->type() == QEvent::Wheel && InPageView(m_form, watched)) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) return false;
    direction = wheel->angleDelta().y() > 0 ? 1 : -1;
  }
  if (direction == 2) return false;
  const double factor = ZoomStep(m_form.WBAns->zoom(), direction);
  m_form.WB1->setZoom(factor);
  m_form.WBAns->setZoom(factor);
  return true;
}

}  // namespace exam
