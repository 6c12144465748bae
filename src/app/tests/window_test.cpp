// The main window's components, their layout and the close guard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/guard.h"
#include "fake_services.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "util/paths.h"

namespace exam {

namespace {

template <class T>
T* Child(TForm1& form, const char* name) {
  return form.findChild<T*>(QString::fromUtf8(name));
}

void Settle(TForm1& form) {
  form.layout()->activate();
  for (QWidget* w : form.findChildren<QWidget*>())
    if (w->layout()) w->layout()->activate();
  QCoreApplication::processEvents();
}

TEST(MainWindow, EveryComponentByNameWithItsStartState) {
  FakeForm f;
  TForm1& form = *f.form;
  struct Case {
    const char* name;
    QWidget* component;
    bool shown;
  } cases[] = {
      {"Panelmain", form.Panelmain, true},
      {"PanelTop", form.PanelTop, true},
      {"PanelLogin", form.PanelLogin, true},
      {"PanelWait", form.PanelWait, false},
      {"PanelDraw", form.PanelDraw, false},
      {"WB1", form.WB1->widget(), true},
      {"Splitter1", form.Splitter1, true},
      {"Panel1", form.Panel1, false},
      {"WBAns", form.WBAns->widget(), true},
      {"BitBtn1", form.BitBtn1, true},
      {"EditNo", form.EditNo, true},
      {"BitBtn2", form.BitBtn2, true},
      {"BitSubmit", form.BitSubmit, true},
      {"Panel2", form.Panel2, true},
      {"WBUser", form.WBUser->widget(), true},
      {"Image1", form.Image1, true},
      {"Panellogin2", form.Panellogin2, true},
      {"LabelLogname", form.LabelLogname, true},
      {"EditLogname", form.EditLogname, true},
      {"LabelPwd", form.LabelPwd, true},
      {"EditPwd", form.EditPwd, true},
      {"ButtonLogin", form.ButtonLogin, true},
      {"LabelServer", form.LabelServer, false},
      {"EditServerIP", form.EditServerIP, true},
      {"EditDB", form.EditDB, true},
      {"Panelloginmsg", form.Panelloginmsg, true},
      {"wbhttp", form.wbhttp->widget(), true},
      {"PanelDrawtitle", form.PanelDrawtitle, true},
      {"Imagedraw", form.Imagedraw, true},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.component, nullptr) << c.name;
    EXPECT_EQ(Child<QWidget>(form, c.name), c.component) << c.name;
    EXPECT_EQ(Shown(c.component), c.shown) << c.name;
  }
  // The views are the ones the factory made, under their names.
  for (const char* name : {"WB1", "WBAns", "WBUser", "wbhttp"})
    EXPECT_EQ(f.fakes.count(name), 1u) << name;
  EXPECT_EQ(form.wbhttp->widget(), f.view("wbhttp").widget());

  EXPECT_EQ(form.size(), QSize(800, 512));
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("考试系统"));
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.EditNo->text(), "1");
  EXPECT_EQ(form.EditPwd->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.EditLogname->text().isEmpty());
  EXPECT_TRUE(form.Image1->hasPicture());
  EXPECT_TRUE(form.Image1->stretch);
  EXPECT_EQ(form.Timer1->interval(), 1000);
  EXPECT_EQ(form.Timer2->interval(), 60000);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_TRUE(form.Timer2->isActive());
}

// The login's labels and boxes write Latin and Chinese in one family, and a sans-serif one.
TEST(MainWindow, TheLoginWritesLatinAndChineseInOneSansSerifFamily) {
  FakeForm f;
  TForm1& form = *f.form;
  const QList<QWidget*> login = {form.LabelLogname, form.EditLogname,  form.LabelPwd,
                                 form.EditPwd,      form.EditServerIP, form.EditDB};
  for (QWidget* w : login) {
    SCOPED_TRACE(w->objectName().toStdString());
    const QString family = QFontInfo(w->font()).family();
    EXPECT_FALSE(family.contains("Serif", Qt::CaseInsensitive) &&
                 !family.contains("Sans", Qt::CaseInsensitive))
        << family.toStdString();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin))
        << family.toStdString();
  }
}

TEST(MainWindow, CaptionsAreGbkTexts) {
  FakeForm f;
  TForm1& form = *f.form;
  EXPECT_EQ(form.PanelWait->caption(), GbkFromUtf8("提交试卷到服务器，请等待"));
  EXPECT_EQ(form.Panel2->caption(), GbkFromUtf8(" 以下为答题区，请确认答题无误后再交卷"));
  EXPECT_EQ(form.PanelDrawtitle->caption(), GbkFromUtf8("请手写解答：左键书写，右键擦除"));
  EXPECT_TRUE(form.Panelloginmsg->caption().empty());
  EXPECT_EQ(form.LabelLogname->text(), QString::fromUtf8("用户名："));
  EXPECT_EQ(form.LabelPwd->text(), QString::fromUtf8("密  码："));
  EXPECT_EQ(form.LabelServer->text(), QString::fromUtf8("服务器："));
  EXPECT_EQ(form.BitBtn1->text(), QString::fromUtf8("上题"));
  EXPECT_EQ(form.BitBtn2->text(), QString::fromUtf8("下题"));
  EXPECT_EQ(form.BitSubmit->text(), QString::fromUtf8("交卷"));
  // The pictures of both states are there.
  for (QPushButton* b : {form.BitBtn1, form.BitBtn2, form.BitSubmit}) {
    EXPECT_FALSE(b->icon().pixmap(16, 16, QIcon::Normal).isNull());
    EXPECT_FALSE(b->icon().pixmap(16, 16, QIcon::Disabled).isNull());
  }
  EXPECT_FALSE(form.ButtonLogin->icon().isNull());
  // Edit text goes through GBK both ways.
  SetEditText(form.EditDB, GbkFromUtf8("数据库"));
  EXPECT_EQ(form.EditDB->text(), QString::fromUtf8("数据库"));
  EXPECT_EQ(EditText(form.EditDB), GbkFromUtf8("数据库"));
}

TEST(MainWindow, LooksAndCursors) {
  FakeForm f;
  TForm1& form = *f.form;
  EXPECT_EQ(form.ButtonLogin->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.PanelDraw->cursor().shape(), Qt::SizeAllCursor);
  EXPECT_EQ(form.PanelDrawtitle->cursor().shape(), Qt::SizeAllCursor);
  EXPECT_EQ(form.Imagedraw->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(form.Splitter1->cursor().shape(), Qt::SizeVerCursor);
  EXPECT_EQ(form.Panellogin2->palette().color(QPalette::Window), QColor(0, 128, 128));
  EXPECT_EQ(form.Panelloginmsg->palette().color(QPalette::Window), QColor(166, 202, 240));
  EXPECT_EQ(form.PanelDrawtitle->palette().color(QPalette::Window), QColor(170, 170, 255));
  EXPECT_EQ(form.PanelDraw->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(form.LabelLogname->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(form.PanelWait->font().pixelSize(), 20);
  EXPECT_EQ(form.Panel2->font().pixelSize(), 16);
  EXPECT_EQ(form.EditLogname->font().pixelSize(), 24);
  EXPECT_EQ(form.EditServerIP->font().pixelSize(), 12);
  // The Chinese captions have glyphs: the fallback font covers them.
  QFontMetrics metrics(form.LabelLogname->font());
  EXPECT_TRUE(metrics.inFontUcs4(QString::fromUtf8("用").toUcs4().front()));
}

TEST(MainWindow, StackingOrderAndPlaces) {
  FakeForm f;
  TForm1& form = *f.form;
  // Designed places; the first showing moves the login screen (FormShow).
  EXPECT_EQ(form.PanelLogin->geometry(), QRect(56, 136, 417, 313));
  EXPECT_EQ(form.Panellogin2->geometry(), QRect(8, 16, 401, 265));
  EXPECT_EQ(form.PanelDraw->geometry(), QRect(568, 368, 193, 113));
  form.show();
  Settle(form);
  // Children are kept in stacking order, bottom first.
  QList<QWidget*> order;
  for (QObject* o : form.children())
    if (auto* w = qobject_cast<QWidget*>(o)) order.push_back(w);
  const QList<QWidget*> expected = {form.Panelmain, form.PanelTop, form.PanelLogin, form.PanelWait,
                                    form.PanelDraw};
  EXPECT_EQ(order, expected);

  EXPECT_EQ(form.PanelTop->geometry(), QRect(0, 0, 257, form.height()));
  EXPECT_EQ(form.Panelmain->geometry(), QRect(257, 0, form.width() - 257, form.height()));
  EXPECT_EQ(form.PanelWait->geometry(), QRect(216, 8, 449, 121));
  EXPECT_EQ(form.wbhttp->widget()->geometry(), QRect(-447, 0, 449, 2000));
  EXPECT_EQ(form.EditLogname->geometry(), QRect(104, 51, 225, 28));
  EXPECT_EQ(form.ButtonLogin->geometry(), QRect(128, 160, 157, 33));
  EXPECT_EQ(form.BitSubmit->geometry(), QRect(448, 4, 81, 25));
  // Docked components: the login picture fills its panel, the status lines sit at the bottom.
  EXPECT_EQ(form.Image1->geometry(), form.PanelLogin->rect());
  const QRect box = form.Panellogin2->contentsRect();
  EXPECT_EQ(form.Panelloginmsg->geometry(), QRect(box.left(), box.bottom() - 15, box.width(), 16));
  form.Panel1->show();
  Settle(form);
  const QRect bar = form.Panel1->contentsRect();
  EXPECT_EQ(form.Panel2->geometry(), QRect(bar.left(), bar.bottom() - 30, bar.width(), 31));
}

TEST(MainWindow, PadFrameLeavesA310By175DrawingArea) {
  // Border, border width and bevel take 5 pixels on each side; the title strip is 15 high.
  FakeForm f;
  TForm1& form = *f.form;
  form.FormCreate();
  form.show();
  form.PanelDraw->show();
  Settle(form);
  ASSERT_EQ(form.PanelDraw->size(), QSize(320, 200));
  EXPECT_EQ(form.PanelDrawtitle->geometry(), QRect(5, 5, 310, 15));
  EXPECT_EQ(form.Imagedraw->geometry(), QRect(5, 20, 310, 175));
}

TEST(MainWindow, TwoViewAndSingleViewStacks) {
  FakeForm f;
  TForm1& form = *f.form;
  form.show();
  form.Panel1->show();
  Settle(form);
  const QRect area = form.Panelmain->contentsRect();
  QWidget* wb1 = form.WB1->widget();
  QWidget* ans = form.WBAns->widget();
  EXPECT_EQ(wb1->geometry(), QRect(area.left(), area.top(), area.width(), 320));
  EXPECT_EQ(form.Splitter1->geometry(), QRect(area.left(), area.top() + 320, area.width(), 7));
  EXPECT_EQ(form.Panel1->geometry(), QRect(area.left(), area.top() + 327, area.width(), 64));
  EXPECT_EQ(ans->geometry(),
            QRect(area.left(), area.top() + 391, area.width(), area.height() - 391));

  // Single-view mode: the question view at height 0 and the splitter hidden.
  wb1->setFixedHeight(0);
  form.Splitter1->hide();
  Settle(form);
  EXPECT_EQ(wb1->height(), 0);
  EXPECT_EQ(form.Panel1->geometry(), QRect(area.left(), area.top(), area.width(), 64));
  EXPECT_EQ(ans->geometry(), QRect(area.left(), area.top() + 64, area.width(), area.height() - 64));
}

TEST(MainWindow, DraggingTheSplitterResizesTheQuestionView) {
  FakeForm f;
  TForm1& form = *f.form;
  form.show();
  Settle(form);
  QWidget* bar = form.Splitter1;
  auto send = [bar](QEvent::Type type, int y, Qt::MouseButtons held) {
    const QPointF local(10, y);
    QMouseEvent e(type, local, bar->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  send(QEvent::MouseButtonPress, 3, Qt::LeftButton);
  send(QEvent::MouseMove, 43, Qt::LeftButton);
  EXPECT_EQ(form.WB1->widget()->height(), 360);
  send(QEvent::MouseMove, -397, Qt::LeftButton);  // never below nothing
  EXPECT_EQ(form.WB1->widget()->height(), 0);
  send(QEvent::MouseButtonRelease, -397, Qt::NoButton);
  send(QEvent::MouseMove, 100, Qt::NoButton);  // released: moving does nothing
  EXPECT_EQ(form.WB1->widget()->height(), 0);
}

TEST(MainWindow, PictureCanvasDrawsWithThePen) {
  FakeForm f;
  Image* pad = f.form->Imagedraw;
  pad->resize(50, 40);
  EXPECT_FALSE(pad->hasPicture());
  QImage& canvas = pad->canvas();
  EXPECT_EQ(canvas.size(), QSize(50, 40));
  EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));
  pad->penColor = Qt::black;
  pad->penWidth = 3;
  pad->moveTo(5, 10);
  pad->lineTo(45, 10);
  EXPECT_EQ(pad->penPos, QPoint(45, 10));
  EXPECT_EQ(pad->picture.pixelColor(25, 10), QColor(Qt::black));
  EXPECT_EQ(pad->picture.pixelColor(25, 11), QColor(Qt::black));  // the pen's width
  EXPECT_EQ(pad->picture.pixelColor(25, 30), QColor(Qt::white));
  pad->clear();
  EXPECT_FALSE(pad->hasPicture());
}

// The login's picture is decoded only while the login screen shows it (4 MB through the
// examination otherwise); the pad's drawing is no file's and stays when the pad is hidden.
TEST(MainWindow, TheLoginPictureIsHeldOnlyWhileTheLoginScreenIsShown) {
  FakeForm f;
  TForm1& form = *f.form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(form.Image1->hasPicture());
  const QImage shown = form.Image1->picture;
  form.PanelLogin->hide();
  EXPECT_FALSE(form.Image1->hasPicture());
  form.PanelLogin->show();  // back to the login screen (a paper that could not be read)
  ASSERT_TRUE(form.Image1->hasPicture());
  EXPECT_EQ(form.Image1->picture, shown);

  form.PanelDraw->show();
  form.Imagedraw->lineTo(5, 5);
  form.PanelDraw->hide();
  EXPECT_TRUE(form.Imagedraw->hasPicture());
}

TEST(MainWindow, MouseCallbacksGetButtonAndPlace) {
  FakeForm f;
  Panel* title = f.form->PanelDrawtitle;
  std::vector<std::tuple<int, Qt::MouseButton, int, int>> seen;
  title->onMouseDown = [&](Qt::MouseButton b, int x, int y) { seen.emplace_back(0, b, x, y); };
  title->onMouseMove = [&](Qt::MouseButton b, int x, int y) { seen.emplace_back(1, b, x, y); };
  title->onMouseUp = [&](Qt::MouseButton b, int x, int y) { seen.emplace_back(2, b, x, y); };
  auto send = [title](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, p, title->mapToGlobal(p), b, held, Qt::NoModifier);
    QApplication::sendEvent(title, &e);
  };
  send(QEvent::MouseButtonPress, {4, 5}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {9, 7}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {9, 7}, Qt::LeftButton, Qt::NoButton);
  send(QEvent::MouseMove, {1, 2}, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, {3, 3}, Qt::RightButton, Qt::RightButton);
  using S = std::tuple<int, Qt::MouseButton, int, int>;
  const std::vector<S> expected = {S{0, Qt::LeftButton, 4, 5}, S{1, Qt::LeftButton, 9, 7},
                                   S{2, Qt::LeftButton, 9, 7}, S{1, Qt::NoButton, 1, 2},
                                   S{0, Qt::RightButton, 3, 3}};
  EXPECT_EQ(seen, expected);
}

TEST(MainWindow, AnEscapingErrorIsShownAndEndsTheHandler) {
  FakeForm f;
  bool after = false;
  RunGuarded(f.form.get(), [&] {
    throw std::runtime_error("disk full");
    after = true;
  });
  EXPECT_FALSE(after);
  ASSERT_EQ(f.dialogs->errors.size(), 1u);
  EXPECT_EQ(f.dialogs->errors[0], "disk full");
  RunGuarded(f.form.get(), [] {});
  EXPECT_EQ(f.dialogs->errors.size(), 1u);
}

TEST(MainWindow, ARepeatedErrorIsNotStackedWhileItsBoxIsOpen) {
  FakeForm f;
  const auto fail = [&f](const char* what) {
    RunGuarded(f.form.get(), [what] { throw std::runtime_error(what); });
  };
  // While the first box is open, the minute's tick fails the same way twice and once
  // differently: only the different error gets a box of its own.
  int nested = 0;
  f.dialogs->onError = [&](const Text&) {
    if (nested++ > 0) return;
    fail("disk full");
    fail("disk full");
    fail("view not readable");
  };
  fail("disk full");
  EXPECT_EQ(f.dialogs->errors, (std::vector<Text>{"disk full", "view not readable"}));
  // Once it is closed, the same error is shown again.
  f.dialogs->onError = nullptr;
  fail("disk full");
  EXPECT_EQ(f.dialogs->errors.size(), 3u);
}

TEST(MainWindow, ButtonAndKeyHandlersRunGuarded) {
  // A page change whose save fails: each handler shows the error, none lets it into Qt.
  FakeForm f;
  TForm1& form = *f.form;
  form.FormCreate();
  form.show();
  form.Panel1->show();
  form.PaperHtml = "<!--NewQuestion ID=1 doc_no=1-->q";
  PageOf(form).CurrentQuestionId = "2";
  form.WorkDir = JoinPath(JoinPath(f.documents, "missing"), "temp");
  QTest::keyClick(form.EditNo, Qt::Key_Return);
  ASSERT_EQ(f.dialogs->errors.size(), 1u);
  form.BitBtn2->click();
  form.BitBtn1->click();
  EXPECT_EQ(f.dialogs->errors.size(), 3u);
  EXPECT_EQ(form.page().CurrentQuestionId, "2") << "no page change took place";
}

TEST(MainWindow, KeysStillReachTheBoxes) {
  FakeForm f;
  f.form->show();
  QTest::keyClicks(f.form->EditNo, "7");
  EXPECT_EQ(f.form->EditNo->text(), "17");
}

// ---- close guard ----

TEST(CloseGuard, BeforeLoginTheFirstRequestCloses) {
  FakeForm f;
  f.form->show();
  EXPECT_TRUE(f.form->close());
  EXPECT_TRUE(f.dialogs->confirmations.empty());
}

TEST(CloseGuard, DuringTheExamElevenSilentRefusalsThenTheQuestion) {
  FakeForm f;
  TForm1& form = *f.form;
  form.show();
  form.AllowClose = false;
  const Text question = GbkFromUtf8("考试中，您确定要退出考试？");
  f.dialogs->answers = {false, true};
  for (int request = 1; request <= 23; ++request) {
    const bool closed = form.close();
    const size_t asked = request < 12 ? 0 : request < 23 ? 1 : 2;
    ASSERT_EQ(f.dialogs->confirmations.size(), asked) << "request " << request;
    EXPECT_EQ(closed, request == 23) << "request " << request;
    EXPECT_EQ(form.isVisible(), request != 23);
  }
  for (const Text& q : f.dialogs->confirmations) EXPECT_EQ(q, question);
  EXPECT_TRUE(form.AllowClose);
  EXPECT_TRUE(f.dialogs->messages.empty());
}

TEST(CloseGuard, AnErrorInTheGuardKeepsTheWindowOpen) {
  // The question box fails: the error is shown and the examination goes on.
  class FailingDialogs : public FakeDialogs {
   public:
    bool confirm(QWidget*, const Text&) override { throw std::runtime_error("no box"); }
  };
  auto dialogs = std::make_shared<FailingDialogs>();
  FormServices s;
  s.makeView = [](const char*, QWidget* parent) {
    return std::unique_ptr<BrowserView>(new FakeBrowserView(parent));
  };
  s.dialogs = dialogs;
  s.clock = std::make_shared<FakeClock>();
  s.terminate = [] {};
  TForm1 form(std::move(s));
  form.show();
  form.AllowClose = false;
  form.CloseAttempts = 11;
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(dialogs->errors, std::vector<Text>{"no box"});
}

TEST(CloseGuard, CounterDropsToZeroWhenAsked) {
  FakeForm f;
  TForm1& form = *f.form;
  form.AllowClose = false;
  bool can = true;
  for (int i = 0; i < 11; ++i) form.FormCloseQuery(can);
  EXPECT_EQ(form.CloseAttempts, 11);
  EXPECT_FALSE(can);
  form.FormCloseQuery(can);  // asks (No)
  EXPECT_EQ(form.CloseAttempts, 1);
  EXPECT_FALSE(can);
  EXPECT_EQ(f.dialogs->confirmations.size(), 1u);
}

}  // namespace

}  // namespace exam
