#include "app/components.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "app/qtext.h"

namespace {

// Mouse-move reports the button held, the most significant first.
Qt::MouseButton HeldButton(const QMouseEvent* event) {
  const Qt::MouseButtons held = event->buttons();
  if (held & Qt::LeftButton) return Qt::LeftButton;
  if (held & Qt::RightButton) return Qt::RightButton;
  if (held & Qt::MiddleButton) return Qt::MiddleButton;
  return Qt::NoButton;
}

void Report(const MouseHandler& handler, Qt::MouseButton button, const QMouseEvent* event) {
  if (!handler) return;
  const QPoint p = event->position().toPoint();
  handler(button, p.x(), p.y());
}

}  // namespace

// ---- Panel ----

Panel::Panel(QWidget* parent, const char* name) : QFrame(parent) {
  setObjectName(QString::fromUtf8(name));
  // A raised one-pixel bevel, as a plain panel has.
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
}

void Panel::setCaption(const Text& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  update();
}

void Panel::setCaptionAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

void Panel::setFaceColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  setAutoFillBackground(true);
}

void Panel::setCaptionColor(const QColor& color) {
  m_captionColor = color;
  update();
}

void Panel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (m_caption.empty()) return;
  QPainter painter(this);
  painter.setPen(m_captionColor);
  painter.setFont(font());
  Qt::Alignment align = m_alignment;
  if (!(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
  int flags = static_cast<int>(align);
  QString text = QStringFromGbk(m_caption);
  if (m_wordWrap) {
    flags |= Qt::TextWrapAnywhere;
    text.remove(QLatin1Char('\r'));
  }
  painter.drawText(contentsRect(), flags, text);
}

void Panel::setWordWrap(bool wrap) {
  if (m_wordWrap == wrap) return;
  m_wordWrap = wrap;
  update();
}

void Panel::mousePressEvent(QMouseEvent* event) { Report(onMouseDown, event->button(), event); }
void Panel::mouseMoveEvent(QMouseEvent* event) { Report(onMouseMove, HeldButton(event), event); }
void Panel::mouseReleaseEvent(QMouseEvent* event) { Report(onMouseUp, event->button(), event); }

// ---- Image ----

Image::Image(QWidget* parent, const char* name) : QWidget(parent) { setObjectName(QString::fromUtf8(name)); }

void Image::clear() {
  picture = QImage();
  update();
}

QImage& Image::canvas() {
  if (picture.isNull()) {
    picture = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    picture.fill(Qt::white);
  }
  return picture;
}

void Image::moveTo(int x, int y) { penPos = QPoint(x, y); }

void Image::lineTo(int x, int y) {
  const QPoint to(x, y);
  {
    QPainter painter(&canvas());
    painter.setPen(QPen(penColor, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(penPos, to);
  }
  penPos = to;
  update();
}

void Image::paintEvent(QPaintEvent*) {
  if (picture.isNull()) return;
  QPainter painter(this);
  if (stretch) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture);
  } else {
    painter.drawImage(QPoint(0, 0), picture);
  }
}

void Image::mousePressEvent(QMouseEvent* event) { Report(onMouseDown, event->button(), event); }
void Image::mouseMoveEvent(QMouseEvent* event) { Report(onMouseMove, HeldButton(event), event); }
void Image::mouseReleaseEvent(QMouseEvent* event) { Report(onMouseUp, event->button(), event); }

// ---- Splitter ----

Splitter::Splitter(QWidget* parent, const char* name, QWidget* resized) : QWidget(parent), m_resized(resized) {
  setObjectName(QString::fromUtf8(name));
  setCursor(Qt::SizeVerCursor);
}

void Splitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_resized) return;
  m_pressY = qRound(event->globalPosition().y());
  m_startHeight = m_resized->height();
}

void Splitter::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressY < 0 || !m_resized) return;
  const int dy = qRound(event->globalPosition().y()) - m_pressY;
  m_resized->setFixedHeight(qMax(0, m_startHeight + dy));
}

void Splitter::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressY = -1;
}

// ---- edit text ----

Text EditText(const QLineEdit* edit) { return GbkFromQString(edit->text()); }
void SetEditText(QLineEdit* edit, const Text& text) { edit->setText(QStringFromGbk(text)); }
