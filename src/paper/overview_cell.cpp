#include "paper/overview_cell.h"

#include <QApplication>
#include <QPainter>

namespace exam {

OverviewCell::OverviewCell(QWidget* parent) : QPushButton(parent) {
  // The buttons' own type, as the cells have always shown it, not the window's smaller one.
  setFont(QApplication::font("QPushButton"));
}

void OverviewCell::setMarks(bool answered, bool current) {
  if (answered == m_answered && current == m_current) return;
  m_answered = answered;
  m_current = current;
  update();
}

void OverviewCell::paintEvent(QPaintEvent*) {
  const QColor face = m_answered ? QColor(0x2e, 0x7d, 0x32) : QColor(Qt::white);
  const QColor ink = m_answered ? QColor(Qt::white) : QColor(0x33, 0x33, 0x33);
  const QColor edge = m_current    ? QColor(0x15, 0x65, 0xc0)
                      : m_answered ? QColor(0x1b, 0x5e, 0x20)
                                   : QColor(0x9a, 0xa6, 0xb4);
  const qreal width = m_current ? 2 : 1;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(edge, width));
  p.setBrush(face);
  const qreal inset = width / 2;
  p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
  p.setPen(ink);
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace exam
