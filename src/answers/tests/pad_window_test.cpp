// The handwriting pad on the window: strokes, tools, cursors, dragging, and the drawing as text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "answers/answer_files.h"
#include "answers/gif_codec.h"
#include "fake_services.h"
#include "form_state.h"
#include "util/base64.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

bool IsBlack(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

int BlackCount(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += IsBlack(image, x, y);
  return n;
}

bool OnlyBlackAndWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255)) return false;
    }
  return true;
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    form().FormCreate();
    form().resize(1024, 768);
    form().show();
    form().PanelDraw->show();
    QApplication::processEvents();
    ASSERT_GT(pad()->width(), 100);
    ASSERT_GT(pad()->height(), 100);
  }
  void TearDown() override {
    // QTest remembers held buttons across tests.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
      if (QApplication::mouseButtons() & b || held & b)
        QTest::mouseRelease(pad(), b, {}, QPoint(1, 1));
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  TForm1& form() { return *f.form; }
  Image* pad() { return form().Imagedraw; }

  void press(QWidget* w, Qt::MouseButton b, QPoint p) {
    held |= b;
    QTest::mousePress(w, b, {}, p);
  }
  void release(QWidget* w, Qt::MouseButton b, QPoint p) {
    held &= ~Qt::MouseButtons(b);
    QTest::mouseRelease(w, b, {}, p);
  }
  // Sent straight to the widget, with the buttons held (QTest's move without a button would
  // only move the system pointer).
  void move(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void stroke(Qt::MouseButton b, QPoint from, QPoint to) {
    press(pad(), b, from);
    move(pad(), to);
    release(pad(), b, to);
  }
  // Black pixels in column x between rows y0 and y1 (inclusive).
  int blackInColumn(int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += IsBlack(pad()->picture, x, y);
    return n;
  }

  FakeForm f;
  Qt::MouseButtons held;
};

TEST_F(Pad, PenDrawsTwoPixelBlackLinesAndEraserTwelvePixelWhiteOnes) {
  EXPECT_FALSE(pad()->hasPicture());
  stroke(Qt::LeftButton, {10, 20}, {90, 20});
  ASSERT_TRUE(pad()->hasPicture());
  EXPECT_EQ(pad()->picture.size(), pad()->size());
  EXPECT_EQ(blackInColumn(50, 0, 60), 2);
  EXPECT_TRUE(IsBlack(pad()->picture, 50, 20) || IsBlack(pad()->picture, 50, 19));

  // A black field, then the eraser through its middle.
  for (int y = 40; y <= 80; ++y) stroke(Qt::LeftButton, {10, y}, {90, y});
  EXPECT_EQ(blackInColumn(50, 40, 80), 41);
  stroke(Qt::RightButton, {0, 60}, {100, 60});
  EXPECT_EQ(41 - blackInColumn(50, 40, 80), 12);
  EXPECT_FALSE(IsBlack(pad()->picture, 50, 60));
  EXPECT_TRUE(IsBlack(pad()->picture, 50, 45));
  EXPECT_TRUE(IsBlack(pad()->picture, 50, 75));
  EXPECT_TRUE(OnlyBlackAndWhite(pad()->picture));
}

TEST_F(Pad, MovingWithoutAButtonDrawsNothingButSetsTheCursor) {
  pad()->setCursor(Qt::ArrowCursor);
  move(pad(), {10, 10});
  move(pad(), {80, 60});
  EXPECT_FALSE(pad()->hasPicture());
  EXPECT_EQ(pad()->cursor().shape(), Qt::CrossCursor);
  EXPECT_FALSE(form().pad().PenDown || form().pad().EraserDown);
}

TEST_F(Pad, OtherButtonMidStrokeSwitchesToolAndRestartsThere) {
  press(pad(), Qt::LeftButton, {10, 10});
  move(pad(), {60, 10});
  EXPECT_TRUE(form().pad().PenDown);
  // The eraser starts where the pointer is, not where the pen was.
  press(pad(), Qt::RightButton, {60, 100});
  EXPECT_TRUE(form().pad().EraserDown);
  EXPECT_FALSE(form().pad().PenDown);
  EXPECT_EQ(pad()->penWidth, 12);
  EXPECT_EQ(pad()->penColor, QColor(255, 255, 255));
  move(pad(), {61, 100});
  EXPECT_EQ(blackInColumn(60, 0, pad()->height() - 1), 2) << "no line from the pen's last point";
  // Back to the pen, restarting at the pointer.
  press(pad(), Qt::LeftButton, {20, 150});
  EXPECT_TRUE(form().pad().PenDown);
  EXPECT_FALSE(form().pad().EraserDown);
  EXPECT_EQ(pad()->penWidth, 2);
  EXPECT_EQ(pad()->penColor, QColor(0, 0, 0));
  move(pad(), {80, 150});
  EXPECT_EQ(blackInColumn(50, 100, pad()->height() - 1), 2);
  EXPECT_EQ(blackInColumn(40, 20, 90), 0);
  release(pad(), Qt::RightButton, {80, 150});
  EXPECT_FALSE(form().pad().PenDown || form().pad().EraserDown)
      << "releasing either button ends the stroke";
  move(pad(), {90, 150});
  EXPECT_FALSE(IsBlack(pad()->picture, 88, 150));
  release(pad(), Qt::LeftButton, {90, 150});
}

TEST_F(Pad, EraserCursorOverTheWholeApplicationUntilRelease) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  press(pad(), Qt::RightButton, {30, 30});
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(pad()->cursor().shape(), Qt::ForbiddenCursor);
  move(pad(), {40, 40});
  EXPECT_EQ(pad()->cursor().shape(), Qt::ForbiddenCursor);
  // Pen and eraser again: the application-wide cursor never stacks up.
  press(pad(), Qt::LeftButton, {40, 40});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the eraser's stroke is over";
  EXPECT_EQ(pad()->cursor().shape(), Qt::CrossCursor);
  release(pad(), Qt::LeftButton, {40, 40});
  press(pad(), Qt::RightButton, {40, 40});
  release(pad(), Qt::RightButton, {40, 40});
  press(pad(), Qt::RightButton, {40, 40});
  press(pad(), Qt::MiddleButton, {40, 40});  // any other button is the pen
  EXPECT_TRUE(form().pad().PenDown);
  press(pad(), Qt::RightButton, {40, 40});
  release(pad(), Qt::MiddleButton, {40, 40});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(pad()->cursor().shape(), Qt::CrossCursor);
  release(pad(), Qt::RightButton, {40, 40});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Pad, DraggedByTitleOrFrameUpToTheWindowsEdges) {
  Panel* panel = form().PanelDraw;
  panel->move(300, 300);
  const QPoint start = panel->pos();
  press(form().PanelDrawtitle, Qt::LeftButton, {20, 5});
  EXPECT_TRUE(form().pad().PadDragging);
  move(form().PanelDrawtitle, {50, 25});
  EXPECT_EQ(panel->pos(), start + QPoint(30, 20));
  release(form().PanelDrawtitle, Qt::LeftButton, {50, 25});
  EXPECT_FALSE(form().pad().PadDragging);
  move(form().PanelDrawtitle, {90, 10});
  EXPECT_EQ(panel->pos(), start + QPoint(30, 20)) << "no drag without a button down";

  // Dragged far out on either side, it stops at the window's edges, wholly in sight.
  const QRect window(QPoint(0, 0), form().size());
  panel->setCursor(Qt::ArrowCursor);
  press(panel, Qt::RightButton, {2, 2});
  move(panel, {-3000, -2000});
  EXPECT_EQ(panel->pos(), QPoint(0, 0));
  EXPECT_EQ(panel->cursor().shape(), Qt::SizeAllCursor);
  release(panel, Qt::RightButton, {-3000, -2000});
  press(panel, Qt::LeftButton, {1, 1});
  move(panel, {6001, 4001});
  release(panel, Qt::LeftButton, {6001, 4001});
  EXPECT_EQ(panel->geometry().bottomRight(), window.bottomRight());

  // A window made smaller brings the pad back inside.
  form().resize(700, 500);
  QApplication::processEvents();
  EXPECT_TRUE(QRect(QPoint(0, 0), form().size()).contains(panel->geometry()))
      << panel->geometry().x() << "," << panel->geometry().y();
}

// Where the pad first shows: inside the window, clear of the status line and of the top of
// the answer view where the page's instruction stands, in both layouts and at common sizes.
TEST_F(Pad, FirstShownClearOfTheStatusLineAndTheInstruction) {
  struct Case {
    QSize window;
    bool twoViews;
  } cases[] = {{{1024, 768}, true}, {{1024, 768}, false}, {{1920, 1080}, true}, {{800, 600}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.width()) + (c.twoViews ? " two views" : " one view"));
    form().resize(c.window);
    form().Panel1->show();
    form().Splitter1->setVisible(c.twoViews);
    form().WB1->widget()->setFixedHeight(c.twoViews ? 320 : 0);
    QApplication::processEvents();
    PadOf(form()).PadPlaced = false;
    form().placePad();
    const QRect pad = form().PanelDraw->geometry();
    const QWidget* view = form().WBAns->widget();
    const QRect answers(view->mapTo(&form(), QPoint(0, 0)), view->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), form().size()).contains(pad));
    EXPECT_FALSE(
        pad.intersects(QRect(form().Panel1->mapTo(&form(), QPoint(0, 0)), form().Panel1->size())));
    if (answers.height() > pad.height() + 72) {
      EXPECT_GE(pad.top(), answers.top() + 72);
    }
    EXPECT_TRUE(form().pad().PadPlaced);
  }
}

TEST_F(Pad, DrawingToTextAndBackShowsTheSamePixels) {
  stroke(Qt::LeftButton, {5, 5}, {120, 90});
  stroke(Qt::LeftButton, {pad()->width() - 3, 0}, {pad()->width() - 3, pad()->height() - 1});
  stroke(Qt::RightButton, {60, 0}, {60, 200});
  Text text;
  GraphicToText(pad()->picture, 1, text);
  EXPECT_EQ(pad()->picture.format(), QImage::Format_Mono);
  EXPECT_TRUE(OnlyBlackAndWhite(pad()->picture));
  const QImage saved = Rgb(pad()->picture);
  ASSERT_GT(BlackCount(saved), 100);
  EXPECT_EQ(text.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n"),
            Text::npos);

  // Strokes go on on the converted bitmap.
  stroke(Qt::LeftButton, {10, 150}, {100, 150});
  EXPECT_GT(BlackCount(pad()->picture), BlackCount(saved));

  TextToImage(text, pad());
  ASSERT_TRUE(pad()->hasPicture());
  EXPECT_EQ(Rgb(pad()->picture), saved);
}

TEST_F(Pad, GraphicToTextErrors) {
  QImage none;
  Text text = "old";
  EXPECT_THROW(GraphicToText(none, 1, text), std::exception);
  QImage some(10, 10, QImage::Format_RGB32);
  some.fill(Qt::white);
  EXPECT_THROW(GraphicToText(some, 24, text), std::exception);
}

TEST_F(Pad, TextsThatAreNoDrawingLeaveThePadBlank) {
  const Text cases[] = {
      "",
      "123456789",
      "not a drawing, only text",
      Base64Encode("these bytes are no GIF image at all"),
      Base64Encode(EncodeGif(MonoBitmap(30, 30))).substr(0, 30),  // a cut GIF
      "Zm9vY",                                                    // not even whole base64
  };
  for (const Text& text : cases) {
    stroke(Qt::LeftButton, {10, 10}, {50, 50});
    ASSERT_TRUE(pad()->hasPicture());
    TextToImage(text, pad());
    EXPECT_FALSE(pad()->hasPicture()) << text;
  }
}

TEST_F(Pad, LargerDrawingsAreCutSmallerOnesLeaveWhite) {
  const int w = pad()->width(), h = pad()->height();
  MonoBitmap big(w + 50, h + 40);
  big.setBlack(w - 1, h - 1, true);
  big.setBlack(w + 10, 5, true);
  TextToImage(Base64Encode(EncodeGif(big)), pad());
  ASSERT_EQ(pad()->picture.size(), QSize(w, h));
  EXPECT_EQ(BlackCount(pad()->picture), 1);
  EXPECT_TRUE(IsBlack(pad()->picture, w - 1, h - 1));

  MonoBitmap small(20, 10);
  for (auto& bit : small.bits) bit = 1;
  TextToImage(Base64Encode(EncodeGif(small)), pad());
  ASSERT_EQ(pad()->picture.size(), QSize(w, h));
  EXPECT_EQ(BlackCount(pad()->picture), 200);
  EXPECT_TRUE(IsBlack(pad()->picture, 19, 9));
  EXPECT_FALSE(IsBlack(pad()->picture, 20, 9));
}

class PadAnswers : public Pad {
 protected:
  void SetUp() override {
    Pad::SetUp();
    SetEditText(form().EditLogname, "u02");
    SetEditText(form().EditNo, "8");
    form().Splitter1->hide();
    PageOf(form()).CurrentQuestionId = "8";
  }
  FakeBrowserView& ans() { return f.view("WBAns"); }
};

TEST_F(PadAnswers, SingleViewDrawingIsSavedIntoTheElementAndComesBack) {
  const Text part = "<p>Draw it<!--DrawPad--></p><div id=answer></div>";
  ans().document = part;
  stroke(Qt::LeftButton, {15, 15}, {150, 100});
  stroke(Qt::LeftButton, {150, 15}, {15, 100});
  form().saveAns();
  const QImage drawn = Rgb(pad()->picture);
  EXPECT_TRUE(OnlyBlackAndWhite(pad()->picture));
  Text element;
  ASSERT_TRUE(ans().elementMarkup("answer", element));
  ASSERT_GT(element.size(), 10u);
  EXPECT_EQ(Base64Decode(element).substr(0, 6), "GIF87a")
      << "the drawing replaces the element's content";

  pad()->clear();
  ans().document = "<p>another page</p>";
  Text saved;
  ASSERT_TRUE(form().loadAns(part, saved));
  EXPECT_EQ(Base64Decode(saved), Base64Decode(element));
  TextToImage(saved, pad());
  EXPECT_EQ(Rgb(pad()->picture), drawn);
}

TEST_F(PadAnswers, NeverDrawnPadReadsBackBlank) {
  ans().document = "<div id=answer></div>";
  ASSERT_FALSE(pad()->hasPicture());
  form().saveAns();
  Text saved;
  ASSERT_TRUE(form().loadAns("<div id=answer></div>", saved));
  stroke(Qt::LeftButton, {10, 10}, {40, 40});
  TextToImage(saved, pad());
  EXPECT_EQ(BlackCount(pad()->picture), 0);
}

TEST_F(PadAnswers, TwoViewDrawingIsKeptBehindThePageAndComesBack) {
  form().Splitter1->show();
  ans().document = "<body><P>text</P></body>";
  stroke(Qt::LeftButton, {15, 15}, {150, 100});
  form().saveAns();
  const QImage drawn = Rgb(pad()->picture);
  const Text file = LoadTextFile(JoinPath(form().WorkDir, "~tmpu028.itxt"));
  Text markup, drawing;
  ASSERT_TRUE(SplitPadDrawing(file, markup, drawing));
  EXPECT_EQ(markup, "<P>text</P>\r\n");
  EXPECT_EQ(Base64Decode(drawing).substr(0, 6), "GIF87a");

  // Back on the page: the view shows the markup alone, the pad the drawing.
  pad()->clear();
  ans().document = "<p>another page</p>";
  Text saved;
  ASSERT_TRUE(form().loadAns("<P>the page</P>", saved));
  EXPECT_EQ(ans().loads.back(), markup);
  TextToImage(saved, pad());
  EXPECT_EQ(Rgb(pad()->picture), drawn);

  // Saving again keeps one drawing, not one per visit.
  form().saveAns();
  const Text again = LoadTextFile(JoinPath(form().WorkDir, "~tmpu028.itxt"));
  EXPECT_EQ(again, file);
}

TEST_F(PadAnswers, TwoViewPageWithoutPadKeepsItsMarkupAlone) {
  form().Splitter1->show();
  form().PanelDraw->hide();
  ans().document = "<body><P>text</P></body>";
  form().saveAns();
  EXPECT_EQ(LoadTextFile(JoinPath(form().WorkDir, "~tmpu028.itxt")), "<P>text</P>\r\n");
}

}  // namespace

}  // namespace exam
