#include "browser/page_picture.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace exam {

PagePicture::PagePicture(QWidget* parent, const QPixmap& picture)
    : QLabel(parent), m_shownSize(picture.deviceIndependentSize().toSize()) {
  setPixmap(picture);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMinimumSize(1, 1);  // the layout keeps the size the view had, not the picture's
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PagePicture::wake() {
  if (m_woken) return;
  m_woken = true;
  emit woken();
}

void PagePicture::mousePressEvent(QMouseEvent* event) {
  event->accept();
  wake();
}

void PagePicture::wheelEvent(QWheelEvent* event) {
  event->accept();
  wake();
}

void PagePicture::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (isVisible() && event->size() != m_shownSize) wake();
}

}  // namespace exam
