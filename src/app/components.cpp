#include "app/components.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include "qtkit/qtext.h"

namespace exam {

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

template <class Widget>
void MouseReporting<Widget>::mousePressEvent(QMouseEvent* event) {
  Report(onMouseDown, event->button(), event);
}
template <class Widget>
void MouseReporting<Widget>::mouseMoveEvent(QMouseEvent* event) {
  Report(onMouseMove, HeldButton(event), event);
}
template <class Widget>
void MouseReporting<Widget>::mouseReleaseEvent(QMouseEvent* event) {
  Report(onMouseUp, event->button(), event);
}
template class MouseReporting<QFrame>;
template class MouseReporting<QWidget>;

// ---- Panel ----

Panel::Panel(QWidget* parent, const char* name) : MouseReporting<QFrame>(parent) {
  setObjectName(QString::fromUtf8(name));
  // A raised one-pixel bevel, as a plain panel has.
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
}

void Panel::setCaption(const Text& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  if (m_fit != Fit::Clip) setToolTip(QStringFromGbk(m_caption));
  update();
}

void Panel::setCaptionFit(Fit fit) {
  m_fit = fit;
  setToolTip(fit != Fit::Clip ? QStringFromGbk(m_caption) : QString());
  update();
}

QString Panel::shownCaption() const {
  QString text = QStringFromGbk(m_caption);
  if (m_fit == Fit::Clip) return text;
  const QFontMetrics metrics(font());
  const QRect room = contentsRect();
  if (m_fit == Fit::OneLine) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\r\n]+\\s*"));
    text.replace(breaks, QStringLiteral(" "));
    return metrics.elidedText(text, Qt::ElideRight, room.width());
  }
  const auto fits = [&](const QString& t) {
    return metrics.boundingRect(room, Qt::TextWordWrap, t).height() <= room.height();
  };
  if (fits(text)) return text;
  // The longest start that fits with the ellipsis after it.
  qsizetype low = 0, high = text.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (fits(text.left(mid) + QChar(0x2026)))
      low = mid;
    else
      high = mid - 1;
  }
  return text.left(low) + QChar(0x2026);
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
  if (m_fit == Fit::OneLine) flags |= Qt::TextSingleLine;
  if (m_fit == Fit::Wrap) flags |= Qt::TextWordWrap;
  painter.drawText(contentsRect(), flags, shownCaption());
}

// ---- Image ----

Image::Image(QWidget* parent, const char* name) : MouseReporting<QWidget>(parent) {
  setObjectName(QString::fromUtf8(name));
}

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

void Image::setPictureFile(const QString& path) {
  m_pictureFile = path;
  picture = QImage(path);
  update();
}

void Image::showEvent(QShowEvent* event) {
  MouseReporting<QWidget>::showEvent(event);
  if (!m_pictureFile.isEmpty() && picture.isNull()) picture = QImage(m_pictureFile);
}

void Image::hideEvent(QHideEvent* event) {
  MouseReporting<QWidget>::hideEvent(event);
  if (!m_pictureFile.isEmpty()) picture = QImage();
}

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

// ---- Splitter ----

Splitter::Splitter(QWidget* parent, const char* name, QWidget* resized)
    : QWidget(parent), m_resized(resized) {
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

}  // namespace exam
