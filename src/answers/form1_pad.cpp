// The handwriting pad: strokes, dragging, and the drawing as text and back.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "answers/gif_codec.h"
#include "app/form1.h"
#include "util/base64.h"

namespace exam {

namespace {

const QList<QRgb> kBlackWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};

// The application-wide cursor is one value, as the pad sees it: set, changed, or gone.
// Qt keeps a stack; it is never let grow beyond one entry here.
void SetScreenCursor(Qt::CursorShape shape) {
  if (shape == Qt::ArrowCursor) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor()) {
    QGuiApplication::changeOverrideCursor(shape);
  } else {
    QGuiApplication::setOverrideCursor(shape);
  }
}

MonoBitmap BitmapOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  MonoBitmap b(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) b.setBlack(x, y, qGray(line[x]) < 128);
  }
  return b;
}

// Index 0 black, 1 white; Qt paints on such an image directly, so strokes go on after a save.
QImage MonoImageOf(const MonoBitmap& b) {
  QImage image(b.width, b.height, QImage::Format_Mono);
  if (image.isNull()) throw std::bad_alloc();
  image.setColorTable(kBlackWhite);
  image.fill(1);
  for (int y = 0; y < b.height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < b.width; ++x)
      if (b.black(x, y)) line[x >> 3] &= static_cast<uchar>(~(0x80 >> (x & 7)));
  }
  return image;
}

}  // namespace

void GraphicToText(QImage& bitmap, int bitsPerPixel, Text& text) {
  if (bitmap.isNull()) throw std::invalid_argument("The drawing has no bitmap");
  if (bitsPerPixel != 1)
    throw std::invalid_argument("The drawing is stored at one bit per pixel only");
  const MonoBitmap bits = BitmapOf(bitmap);
  bitmap = MonoImageOf(bits);
  text.clear();
  text = Base64Encode(EncodeGif(bits));
}

void TextToImage(const Text& text, Image* image) {
  image->clear();
  if (text.size() < 10) return;
  try {
    const QImage drawing = MonoImageOf(DecodeGif(Base64Decode(text)));
    QPainter painter(&image->canvas());
    painter.drawImage(QPoint(0, 0), drawing);
  } catch (const std::exception&) {
    // Not a drawing: the pad stays blank, without a word.
    image->clear();
  }
  image->update();
}

void TForm1::ImagedrawMouseDown(Qt::MouseButton button, int x, int y) {
  if (button == Qt::RightButton) {
    m_pad.EraserDown = true;
    m_pad.PenDown = false;
    Imagedraw->setCursor(Qt::ForbiddenCursor);
    SetScreenCursor(Qt::ForbiddenCursor);
    Imagedraw->penColor = QColor(255, 255, 255);
    Imagedraw->penWidth = 12;
  } else {
    m_pad.PenDown = true;
    // A switch from the eraser ends its stroke, and with it the application-wide cursor.
    if (m_pad.EraserDown) SetScreenCursor(Qt::ArrowCursor);
    m_pad.EraserDown = false;
    Imagedraw->setCursor(Qt::CrossCursor);
    Imagedraw->penColor = QColor(0, 0, 0);
    Imagedraw->penWidth = 2;
  }
  Imagedraw->canvas();
  Imagedraw->moveTo(x, y);
}

void TForm1::ImagedrawMouseMove(Qt::MouseButton, int x, int y) {
  Imagedraw->setCursor(m_pad.EraserDown ? Qt::ForbiddenCursor : Qt::CrossCursor);
  if (m_pad.PenDown || m_pad.EraserDown) Imagedraw->lineTo(x, y);
}

void TForm1::ImagedrawMouseUp(Qt::MouseButton, int, int) {
  m_pad.PenDown = false;
  m_pad.EraserDown = false;
  Imagedraw->setCursor(Qt::CrossCursor);
  SetScreenCursor(Qt::ArrowCursor);
}

void TForm1::PanelDrawMouseDown(Qt::MouseButton, int x, int y) {
  m_pad.PadDragging = true;
  m_pad.PadDragX = x;
  m_pad.PadDragY = y;
}

void TForm1::PanelDrawMouseMove(Qt::MouseButton, int x, int y) {
  PanelDraw->setCursor(Qt::SizeAllCursor);
  if (!m_pad.PadDragging) return;
  PanelDraw->move(PanelDraw->x() + x - m_pad.PadDragX, PanelDraw->y() + y - m_pad.PadDragY);
  // A pad dragged out of the window could not be got back: it stops at the window's edge.
  keepPadInside();
}

void TForm1::keepPadInside() {
  const QRect pad = PanelDraw->geometry();
  const int x = std::max(0, std::min(pad.x(), width() - pad.width()));
  const int y = std::max(0, std::min(pad.y(), height() - pad.height()));
  if (x != pad.x() || y != pad.y()) PanelDraw->move(x, y);
}

void TForm1::placePad() {
  // The bottom right of the answer view: clear of the status line above the view and of
  // the page's instruction at its top, and of the view's scroll bar.
  constexpr int kScrollBar = 20;
  constexpr int kMargin = 10;
  constexpr int kInstruction = 72;
  const QWidget* view = WBAns->widget();
  const QRect area(view->mapTo(this, QPoint(0, 0)), view->size());
  const QSize pad = PanelDraw->size();
  const int x = area.right() - kScrollBar - pad.width();
  const int y = std::max(area.top() + kInstruction, area.bottom() - kMargin - pad.height());
  PanelDraw->move(x, y);
  keepPadInside();
  m_pad.PadPlaced = true;
}

void TForm1::PanelDrawMouseUp(Qt::MouseButton, int, int) { m_pad.PadDragging = false; }

}  // namespace exam
