#pragma once
// What a resting view shows in its place: the picture of its page as it was last drawn. A
// click, a wheel turn or a new size asks for the live page again (woken).
#include <QLabel>
#include <QPixmap>

namespace exam {

class PagePicture : public QLabel {
  Q_OBJECT
 public:
  PagePicture(QWidget* parent, const QPixmap& picture);

 signals:
  void woken();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void wake();
  QSize m_shownSize;  // the size the page had: another one needs the page laid out anew
  bool m_woken = false;
};

}  // namespace exam
