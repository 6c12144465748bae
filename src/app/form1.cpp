// The main window's components, their wiring, and the waits every room uses.
#include "app/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <vector>

#include "app/exam_log.h"
#include "app/guard.h"
#include "app/qtext.h"

namespace {

constexpr int kDesignWidth = 800;
constexpr int kDesignHeight = 512;

QFont PixelFont(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixels);
  return f;
}

// "MS Sans Serif" and "宋体" are rarely installed; the fallbacks keep the look and the CJK glyphs.
QFont SansFont(int pixels) {
  return PixelFont({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Noto Sans CJK SC"}, pixels);
}
QFont SongFont(int pixels) {
  return PixelFont({QString::fromUtf8("宋体"), "SimSun", "Noto Serif CJK SC", "Noto Sans CJK SC"}, pixels);
}

QVBoxLayout* StackLayout(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int pixels, int x, int y) {
  auto* label = new QLabel(QStringFromGbk(Gbk(caption)), parent);
  label->setObjectName(name);
  label->setFont(SongFont(pixels));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(p);
  label->setAutoFillBackground(false);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& place) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  return edit;
}

QPushButton* MakePictureButton(QWidget* parent, const char* name, const char* caption, const QString& picture,
                               const QRect& place) {
  auto* button = new QPushButton(QStringFromGbk(Gbk(caption)), parent);
  button->setObjectName(name);
  QIcon icon;
  icon.addFile(":/images/" + picture + ".png", QSize(), QIcon::Normal);
  icon.addFile(":/images/" + picture + "_disabled.png", QSize(), QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  button->setGeometry(place);
  return button;
}

// Windows virtual-key codes for the keys the handlers look at; letters and digits are alike.
int VirtualKey(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    default:
      break;
  }
  const int key = event->key();
  return key > 0 && key < 128 ? key : 0;
}

}  // namespace

namespace {

// Shows the error box, unless a box with the same text is still open: the box is modal but
// lets the timers through, and a save that fails every minute must not pile up one box a
// minute in front of the candidate.
void ShowError(TForm1* form, const Text& text) {
  // Every failure that reaches a handler is written down, a save that failed among them,
  // also when its box is open already.
  qCWarning(lcExamApp).noquote() << "error:" << QStringFromGbk(text);
  static std::vector<Text> open;
  if (std::find(open.begin(), open.end(), text) != open.end()) return;
  open.push_back(text);
  struct Close {
    const Text& text;
    ~Close() { open.erase(std::find(open.begin(), open.end(), text)); }
  } close{text};
  form->dialogs().error(form, text);
}

}  // namespace

void RunGuarded(TForm1* form, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(form, e.what());
  } catch (...) {
    ShowError(form, "Unknown error");
  }
}

// The pictures are compiled into the window's static library; name them so the linker keeps them.
static void InitPictures() { Q_INIT_RESOURCE(resources); }

TForm1::TForm1(FormServices services, QWidget* parent) : QWidget(parent), m_services(std::move(services)) {
  InitPictures();
  setObjectName("Form1");
  buildComponents();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { Timer1Timer(); }); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(60000);
  connect(Timer2, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { Timer2Timer(); }); });
  Timer1->start();
  Timer2->start();
}

TForm1::~TForm1() {
  Timer1->stop();
  Timer2->stop();
  // The views' widgets are children of the panels; drop the views while those still stand.
  for (auto& view : m_views) view.reset();
}

void TForm1::buildComponents() {
  setWindowTitle(QStringFromGbk(Gbk("考试系统")));
  setWindowIcon(QIcon(":/images/icon.png"));
  setFont(SansFont(11));
  setGeometry(172, 52, kDesignWidth, kDesignHeight);
  resize(kDesignWidth, kDesignHeight);

  auto view = [this](int slot, const char* name, QWidget* parent) {
    m_views[slot] = m_services.makeView(name, parent);
    BrowserView* v = m_views[slot].get();
    v->widget()->setParent(parent);
    v->widget()->setObjectName(name);
    return v;
  };

  // ---- top-level areas, bottom of the stacking order first ----
  Panelmain = new Panel(this, "Panelmain");
  PanelTop = new Panel(this, "PanelTop");
  PanelTop->setFixedWidth(257);
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(PanelTop);
  top->addWidget(Panelmain, 1);

  PanelLogin = new Panel(this, "PanelLogin");
  PanelLogin->setFrameStyle(QFrame::NoFrame);
  PanelLogin->setGeometry(56, 136, 417, 313);

  PanelWait = new Panel(this, "PanelWait");
  PanelWait->setFrameStyle(QFrame::NoFrame);
  PanelWait->setGeometry(216, 8, 449, 121);
  PanelWait->setFont(SansFont(20));
  PanelWait->setCaption(Gbk("提交试卷到服务器，请等待"));
  // The server's reply is shown here whole where it fits, and never cut at its start.
  PanelWait->setCaptionFit(Panel::Fit::Wrap);
  PanelWait->hide();

  PanelDraw = new Panel(this, "PanelDraw");
  PanelDraw->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
  PanelDraw->setLineWidth(2);
  // Border, border width and bevel take 5 pixels on each side: the 2-pixel frame and a
  // 3-pixel white gap, which leaves the 310 x 175 drawing area under the title strip. The
  // margins hold the frame too, so they are set after it.
  PanelDraw->setContentsMargins(5, 5, 5, 5);
  PanelDraw->setFaceColor(Qt::white);
  PanelDraw->setCursor(Qt::SizeAllCursor);
  PanelDraw->setGeometry(568, 368, 193, 113);
  PanelDraw->hide();

  // ---- inside Panelmain, top to bottom ----
  auto* mainStack = StackLayout(Panelmain);
  WB1 = view(0, "WB1", Panelmain);
  WB1->widget()->setFixedHeight(320);
  Splitter1 = new Splitter(Panelmain, "Splitter1", WB1->widget());
  Splitter1->setFixedHeight(7);
  Panel1 = new Panel(Panelmain, "Panel1");
  Panel1->setFixedHeight(64);
  Panel1->hide();
  WBAns = view(1, "WBAns", Panelmain);
  mainStack->addWidget(WB1->widget());
  mainStack->addWidget(Splitter1);
  mainStack->addWidget(Panel1);
  mainStack->addWidget(WBAns->widget(), 1);

  // ---- inside Panel1 ----
  BitBtn1 = MakePictureButton(Panel1, "BitBtn1", "上题", "prev", QRect(24, 4, 75, 25));
  EditNo = MakeEdit(Panel1, "EditNo", QRect(106, 7, 41, 21));
  EditNo->setText("1");
  BitBtn2 = MakePictureButton(Panel1, "BitBtn2", "下题", "next", QRect(152, 4, 75, 25));
  BitSubmit = MakePictureButton(Panel1, "BitSubmit", "交卷", "submit", QRect(448, 4, 81, 25));
  Panel2 = new Panel(Panel1, "Panel2");
  Panel2->setFixedHeight(31);
  Panel2->setFont(SansFont(16));
  Panel2->setCaptionAlignment(Qt::AlignLeft);
  Panel2->setCaption(Gbk(" 以下为答题区，请确认答题无误后再交卷"));
  auto* barStack = StackLayout(Panel1);
  barStack->addStretch(1);
  barStack->addWidget(Panel2);

  // ---- inside PanelTop ----
  WBUser = view(2, "WBUser", PanelTop);
  StackLayout(PanelTop)->addWidget(WBUser->widget());

  // ---- inside PanelLogin ----
  Image1 = new Image(PanelLogin, "Image1");
  Image1->stretch = true;
  Image1->picture = QImage(":/images/login_background.jpg");
  StackLayout(PanelLogin)->addWidget(Image1);

  Panellogin2 = new Panel(PanelLogin, "Panellogin2");
  Panellogin2->setFaceColor(QColor(0, 128, 128));
  Panellogin2->setGeometry(8, 16, 401, 265);

  LabelLogname = MakeLabel(Panellogin2, "LabelLogname", "用户名：", 16, 40, 56);
  EditLogname = MakeEdit(Panellogin2, "EditLogname", QRect(104, 51, 225, 28));
  EditLogname->setFrame(false);
  EditLogname->setFont(SongFont(24));
  LabelPwd = MakeLabel(Panellogin2, "LabelPwd", "密  码：", 16, 40, 109);
  EditPwd = MakeEdit(Panellogin2, "EditPwd", QRect(104, 104, 225, 28));
  EditPwd->setFrame(false);
  EditPwd->setFont(SongFont(24));
  EditPwd->setEchoMode(QLineEdit::Password);
  // "*" for every character, as the box has always shown; the style's large dot lets
  // only nine or so fit.
  EditPwd->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  // The "*" of the 24-pixel type are a little too wide for twenty in the box; set a little
  // closer, they fit at their size.
  QFont starred = EditPwd->font();
  starred.setLetterSpacing(QFont::AbsoluteSpacing, -1);
  EditPwd->setFont(starred);

  ButtonLogin = new QPushButton(Panellogin2);
  ButtonLogin->setObjectName("ButtonLogin");
  ButtonLogin->setGeometry(128, 160, 157, 33);
  ButtonLogin->setFlat(true);
  ButtonLogin->setIcon(QIcon(":/images/login_button.png"));
  ButtonLogin->setIconSize(QSize(157, 33));
  ButtonLogin->setCursor(Qt::PointingHandCursor);
  ButtonLogin->setStyleSheet("QPushButton#ButtonLogin { border: none; padding: 0; }");
  ButtonLogin->setAccessibleName(QStringFromGbk(Gbk("登录")));

  LabelServer = MakeLabel(Panellogin2, "LabelServer", "服务器：", 12, 40, 221);
  LabelServer->hide();
  EditServerIP = MakeEdit(Panellogin2, "EditServerIP", QRect(104, 213, 153, 20));
  EditDB = MakeEdit(Panellogin2, "EditDB", QRect(264, 213, 81, 20));
  for (QLineEdit* edit : {EditServerIP, EditDB}) {
    edit->setFont(SongFont(12));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    edit->setPalette(p);
  }

  Panelloginmsg = new Panel(Panellogin2, "Panelloginmsg");
  Panelloginmsg->setFrameStyle(QFrame::NoFrame);
  Panelloginmsg->setFaceColor(QColor(166, 202, 240));
  Panelloginmsg->setCaptionAlignment(Qt::AlignLeft);
  Panelloginmsg->setFixedHeight(16);
  Panelloginmsg->setCaptionFit(Panel::Fit::OneLine);
  auto* loginStack = StackLayout(Panellogin2);
  loginStack->addStretch(1);
  loginStack->addWidget(Panelloginmsg);

  // ---- inside PanelWait: all but its two rightmost columns lie left of the panel ----
  wbhttp = view(3, "wbhttp", PanelWait);
  wbhttp->widget()->setGeometry(-447, 0, 449, 2000);

  // ---- inside PanelDraw ----
  PanelDrawtitle = new Panel(PanelDraw, "PanelDrawtitle");
  PanelDrawtitle->setFrameStyle(QFrame::NoFrame);
  PanelDrawtitle->setFaceColor(QColor(170, 170, 255));
  PanelDrawtitle->setCaptionColor(Qt::white);
  PanelDrawtitle->setFont(SansFont(12));
  PanelDrawtitle->setCaption(Gbk("请手写解答"));
  PanelDrawtitle->setCursor(Qt::SizeAllCursor);
  PanelDrawtitle->setFixedHeight(15);
  Imagedraw = new Image(PanelDraw, "Imagedraw");
  Imagedraw->setCursor(Qt::CrossCursor);
  auto* padStack = StackLayout(PanelDraw);
  padStack->addWidget(PanelDrawtitle);
  padStack->addWidget(Imagedraw, 1);

  // Stacking order: later areas cover earlier ones.
  for (QWidget* w : {static_cast<QWidget*>(Panelmain), static_cast<QWidget*>(PanelTop),
                     static_cast<QWidget*>(PanelLogin), static_cast<QWidget*>(PanelWait),
                     static_cast<QWidget*>(PanelDraw)})
    w->raise();

  // ---- wiring: every handler runs guarded, so no exception crosses Qt ----
  auto guarded = [this](std::function<void()> handler) {
    return [this, handler = std::move(handler)] { RunGuarded(this, handler); };
  };
  connect(ButtonLogin, &QPushButton::clicked, this, guarded([this] { ButtonLoginClick(); }));
  connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
  connect(BitBtn2, &QPushButton::clicked, this, guarded([this] { BitBtn2Click(); }));
  connect(BitSubmit, &QPushButton::clicked, this, guarded([this] { BitSubmitClick(); }));
  for (QLineEdit* edit : {EditLogname, EditPwd, EditNo}) edit->installEventFilter(this);

  wbhttp->onDocumentComplete = [this](const Text& url) {
    RunGuarded(this, [this, url] { wbhttpDocumentComplete(url); });
  };
  WB1->onDocumentComplete = [this](const Text& url) { RunGuarded(this, [this, url] { WB1DocumentComplete(url); }); };
  // A view whose renderer died shows its page again (the view does that itself for WB1 and
  // WBUser): the answer view from the answer file; the hidden view loads nothing, as the
  // request it carried ends with its wait and is made again as designed.
  WBAns->onRendererGone = [this] { RunGuarded(this, [this] { reshowPage(); }); };
  wbhttp->onRendererGone = [this] { wbhttp->navigate("about:blank"); };

  auto mouse = [this](void (TForm1::*method)(Qt::MouseButton, int, int)) {
    return [this, method](Qt::MouseButton button, int x, int y) {
      RunGuarded(this, [this, method, button, x, y] { (this->*method)(button, x, y); });
    };
  };
  Imagedraw->onMouseDown = mouse(&TForm1::ImagedrawMouseDown);
  Imagedraw->onMouseMove = mouse(&TForm1::ImagedrawMouseMove);
  Imagedraw->onMouseUp = mouse(&TForm1::ImagedrawMouseUp);
  for (Panel* p : {PanelDraw, PanelDrawtitle}) {
    p->onMouseDown = mouse(&TForm1::PanelDrawMouseDown);
    p->onMouseMove = mouse(&TForm1::PanelDrawMouseMove);
    p->onMouseUp = mouse(&TForm1::PanelDrawMouseUp);
  }
  // Moves are reported with no button held too, as the pad's handlers expect.
  for (QWidget* w : {static_cast<QWidget*>(PanelDraw), static_cast<QWidget*>(PanelDrawtitle),
                     static_cast<QWidget*>(Imagedraw)})
    w->setMouseTracking(true);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = VirtualKey(static_cast<QKeyEvent*>(event));
    if (watched == EditLogname) RunGuarded(this, [this, key] { EditLognameKeyDown(key); });
    else if (watched == EditPwd) RunGuarded(this, [this, key] { EditPwdKeyDown(key); });
    else if (watched == EditNo) RunGuarded(this, [this, key] { EditNoKeyDown(key); });
  }
  // The key still reaches the box.
  return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_shownOnce) return;
  m_shownOnce = true;
  RunGuarded(this, [this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // An error in the guard keeps the window open: it must not end an examination.
  bool canClose = false;
  RunGuarded(this, [this, &canClose] {
    bool answer = true;
    FormCloseQuery(answer);
    canClose = answer;
  });
  if (canClose) event->accept();
  else event->ignore();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window manager applies the maximised size after the first showing; the login screen
  // that covered the window keeps covering it, with its box centred again.
  if (m_shownOnce && Shown(PanelLogin) && PanelLogin->geometry() == QRect(QPoint(0, 0), event->oldSize())) {
    PanelLogin->setGeometry(0, 0, width(), height());
    CenterPanel(Panellogin2);
  }
}

// ---- waiting ----

bool TForm1::Pause(int ms, const std::function<bool()>& until) {
  if (until && until()) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool held = false;
  std::exception_ptr failure;
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &TForm1::wake, &loop, [&] {
    if (!until || held || failure) return;
    // An error of the condition ends the wait and reaches the waiting handler, not Qt.
    try {
      held = until();
    } catch (...) {
      failure = std::current_exception();
    }
    if (held || failure) loop.quit();
  });
  timer.start(qMax(0, ms));
  loop.exec();
  if (failure) std::rethrow_exception(failure);
  if (!held && until && until()) held = true;
  return held;
}

void TForm1::wakeWaits() {
  ++m_wakeGeneration;
  emit wake();
}

void TForm1::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void TForm1::Terminate() {
  if (m_services.terminate) m_services.terminate();
  else QCoreApplication::exit(0);
}
