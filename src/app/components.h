#pragma once
// The kinds of component the main window is made of, beyond plain Qt widgets: a panel
// with a caption drawn on its face, a picture, a splitter bar that resizes the view
// above it. Captions are GBK texts, kept byte for byte.
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>

#include "util/text.h"

class QLineEdit;
class QMouseEvent;

namespace exam {

// Mouse callbacks get the button and the pointer position relative to the component.
using MouseHandler = std::function<void(Qt::MouseButton button, int x, int y)>;

// A component that hands its mouse to the handlers set on it (a move with the button held,
// the most significant first).
template <class Widget>
class MouseReporting : public Widget {
 public:
  using Widget::Widget;

  MouseHandler onMouseDown, onMouseMove, onMouseUp;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};
extern template class MouseReporting<QFrame>;
extern template class MouseReporting<QWidget>;

class Panel : public MouseReporting<QFrame> {
  Q_OBJECT
 public:
  Panel(QWidget* parent, const char* name);

  Text caption() const { return m_caption; }
  void setCaption(const Text& caption);
  void setCaptionAlignment(Qt::Alignment alignment);
  void setFaceColor(const QColor& color);
  void setCaptionColor(const QColor& color);
  // How a caption too long for the panel is drawn. Clip: as it comes (cut where the panel
  // ends). OneLine: line breaks drawn as blanks, the text keeps its start and ends in "…".
  // Wrap: broken into lines, and the last line that fits ends in "…". With OneLine and Wrap
  // the whole text is the panel's tool tip.
  enum class Fit { Clip, OneLine, Wrap };
  void setCaptionFit(Fit fit);
  // The caption as it is drawn at the panel's present size.
  QString shownCaption() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Text m_caption;
  Qt::Alignment m_alignment = Qt::AlignCenter;
  QColor m_captionColor = Qt::black;
  Fit m_fit = Fit::Clip;
};

// A picture: empty (no bitmap) or holding one. With stretch the bitmap is drawn over the
// whole component; otherwise at (0, 0) at its own size. The canvas state (pen colour,
// width and position) belongs to the picture, as the pad's strokes need.
class Image : public MouseReporting<QWidget> {
  Q_OBJECT
 public:
  Image(QWidget* parent, const char* name);

  bool hasPicture() const { return !picture.isNull(); }
  void clear();
  // Creates a white bitmap of the component's current size when there is none.
  QImage& canvas();
  void moveTo(int x, int y);
  void lineTo(int x, int y);
  // A picture read from a file (a resource): read now, dropped while the component is
  // hidden and read again when it is shown, so that a screen left behind (the login's
  // picture through the examination) holds no decoded picture.
  void setPictureFile(const QString& path);

  QImage picture;
  bool stretch = false;
  QColor penColor = Qt::black;
  int penWidth = 1;
  QPoint penPos;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString m_pictureFile;
};

// A bar docked under a view; dragging it changes the view's height.
class Splitter : public QWidget {
  Q_OBJECT
 public:
  Splitter(QWidget* parent, const char* name, QWidget* resized);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* m_resized;
  int m_pressY = -1;
  int m_startHeight = 0;
};

// Visible as the component's own flag says, whether or not its window is on screen.
inline bool Shown(const QWidget* w) { return !w->isHidden(); }

// Widget text as GBK, and back.
Text EditText(const QLineEdit* edit);
void SetEditText(QLineEdit* edit, const Text& text);

}  // namespace exam
