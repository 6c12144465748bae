// Building the main window's components: their places, captions, fonts and pictures.
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "app/form1.h"
#include "app/room_notes_panel.h"
#include "qtkit/qtext.h"

namespace exam {

namespace {

constexpr int kDesignWidth = 800;
constexpr int kDesignHeight = 512;

QFont PixelFont(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixels);
  return f;
}

// "MS Sans Serif" is rarely installed; the fallbacks keep the look and the CJK glyphs.
QFont SansFont(int pixels) {
  return PixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")},
                   pixels);
}
// The login's labels and boxes: one sans-serif family that writes Latin and Chinese alike,
// so that a user name or an address does not stand in serif type beside the Chinese.
QFont CjkSansFont(int pixels) {
  return PixelFont({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")},
                   pixels);
}

QVBoxLayout* StackLayout(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int pixels, int x,
                  int y) {
  auto* label = new QLabel(QStringFromGbk(Gbk(caption)), parent);
  label->setObjectName(name);
  label->setFont(CjkSansFont(pixels));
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

QPushButton* MakePictureButton(QWidget* parent, const char* name, const char* caption,
                               const char* picture, const QRect& place) {
  auto* button = new QPushButton(QStringFromGbk(Gbk(caption)), parent);
  button->setObjectName(name);
  QIcon icon;
  const QString path = QStringLiteral(":/images/") + QLatin1String(picture);
  icon.addFile(path + QStringLiteral(".png"), QSize(), QIcon::Normal);
  icon.addFile(path + QStringLiteral("_disabled.png"), QSize(), QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  button->setGeometry(place);
  return button;
}

}  // namespace

void TForm1::buildComponents() {
  setWindowTitle(QStringFromGbk(Gbk("考试系统")));
  setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
  setFont(SansFont(11));
  setGeometry(172, 52, kDesignWidth, kDesignHeight);
  resize(kDesignWidth, kDesignHeight);

  buildAreas();
  buildMainArea();
  buildLogin();
  buildPadAndWait();
  buildCandidateAids();

  // Stacking order: later areas cover earlier ones.
  for (QWidget* w : {static_cast<QWidget*>(Panelmain), static_cast<QWidget*>(PanelTop),
                     static_cast<QWidget*>(PanelLogin), static_cast<QWidget*>(PanelWait),
                     static_cast<QWidget*>(PanelDraw)})
    w->raise();
}

BrowserView* TForm1::makeView(int slot, const char* name, QWidget* parent) {
  m_views[slot] = m_services.makeView(name, parent);
  BrowserView* v = m_views[slot].get();
  v->widget()->setParent(parent);
  v->widget()->setObjectName(name);
  return v;
}

void TForm1::buildAreas() {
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
  PanelWait->setGeometry(216, 8, kWaitPanelWidth, kWaitPanelHeight);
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
}

void TForm1::buildMainArea() {
  // ---- inside Panelmain, top to bottom ----
  auto* mainStack = StackLayout(Panelmain);
  WB1 = makeView(0, "WB1", Panelmain);
  WB1->widget()->setFixedHeight(320);
  Splitter1 = new Splitter(Panelmain, "Splitter1", WB1->widget());
  Splitter1->setFixedHeight(7);
  Panel1 = new Panel(Panelmain, "Panel1");
  Panel1->setFixedHeight(64);
  Panel1->hide();
  WBAns = makeView(1, "WBAns", Panelmain);
  mainStack->addWidget(WB1->widget());
  mainStack->addWidget(Splitter1);
  mainStack->addWidget(Panel1);
  mainStack->addWidget(WBAns->widget(), 1);

  // ---- inside Panel1 ----
  BitBtn1 = MakePictureButton(Panel1, "BitBtn1", "上题", "prev", QRect(24, 4, 75, 25));
  EditNo = MakeEdit(Panel1, "EditNo", QRect(106, 7, 41, 21));
  EditNo->setText(QStringLiteral("1"));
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
  WBUser = makeView(2, "WBUser", PanelTop);
  StackLayout(PanelTop)->addWidget(WBUser->widget());
  // The candidate page is only read: shown as its picture, it holds no engine process of its
  // own through the examination.
  WBUser->restWhenIdle();
  buildRoomNotes();
}

void TForm1::buildRoomNotes() {
  PanelRoomNotes = new RoomNotesPanel(PanelTop);
  PanelTop->layout()->addWidget(PanelRoomNotes);
}

void TForm1::buildLogin() {
  // ---- inside PanelLogin ----
  Image1 = new Image(PanelLogin, "Image1");
  Image1->stretch = true;
  Image1->setPictureFile(QStringLiteral(":/images/login_background.jpg"));
  StackLayout(PanelLogin)->addWidget(Image1);

  Panellogin2 = new Panel(PanelLogin, "Panellogin2");
  Panellogin2->setFaceColor(QColor(0, 128, 128));
  Panellogin2->setGeometry(8, 16, 401, 265);

  LabelLogname = MakeLabel(Panellogin2, "LabelLogname", "用户名：", 16, 40, 56);
  EditLogname = MakeEdit(Panellogin2, "EditLogname", QRect(104, 51, 225, 28));
  EditLogname->setFrame(false);
  EditLogname->setFont(CjkSansFont(24));
  LabelPwd = MakeLabel(Panellogin2, "LabelPwd", "密  码：", 16, 40, 109);
  EditPwd = MakeEdit(Panellogin2, "EditPwd", QRect(104, 104, 225, 28));
  EditPwd->setFrame(false);
  EditPwd->setFont(CjkSansFont(24));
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
  ButtonLogin->setIcon(QIcon(QStringLiteral(":/images/login_button.png")));
  ButtonLogin->setIconSize(QSize(157, 33));
  ButtonLogin->setCursor(Qt::PointingHandCursor);
  ButtonLogin->setStyleSheet(
      QStringLiteral("QPushButton#ButtonLogin { border: none; padding: 0; }"));
  ButtonLogin->setAccessibleName(QStringFromGbk(Gbk("登录")));

  LabelServer = MakeLabel(Panellogin2, "LabelServer", "服务器：", 12, 40, 221);
  LabelServer->hide();
  EditServerIP = MakeEdit(Panellogin2, "EditServerIP", QRect(104, 213, 153, 20));
  EditDB = MakeEdit(Panellogin2, "EditDB", QRect(264, 213, 81, 20));
  for (QLineEdit* edit : {EditServerIP, EditDB}) {
    edit->setFont(CjkSansFont(12));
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
}

void TForm1::buildPadAndWait() {
  // ---- inside PanelWait: all but its two rightmost columns lie left of the panel ----
  wbhttp = makeView(3, "wbhttp", PanelWait);
  wbhttp->postFormsOnly();
  m_request.setView(wbhttp);
  wbhttp->widget()->setGeometry(-447, 0, 449, 2000);

  // ---- inside PanelDraw ----
  PanelDrawtitle = new Panel(PanelDraw, "PanelDrawtitle");
  PanelDrawtitle->setFrameStyle(QFrame::NoFrame);
  PanelDrawtitle->setFaceColor(QColor(170, 170, 255));
  PanelDrawtitle->setCaptionColor(Qt::white);
  PanelDrawtitle->setFont(SansFont(12));
  PanelDrawtitle->setCaption(Gbk("请手写解答：左键书写，右键擦除"));
  PanelDrawtitle->setCursor(Qt::SizeAllCursor);
  PanelDrawtitle->setFixedHeight(15);
  Imagedraw = new Image(PanelDraw, "Imagedraw");
  Imagedraw->setCursor(Qt::CrossCursor);
  auto* padStack = StackLayout(PanelDraw);
  padStack->addWidget(PanelDrawtitle);
  padStack->addWidget(Imagedraw, 1);
}

}  // namespace exam
