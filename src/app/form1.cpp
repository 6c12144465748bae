// The main window's life: making it, wiring its components to the handlers, and handing Qt's
// events to them. Every handler runs guarded, so no exception crosses Qt.
#include "app/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

#include "app/form1_timers.h"
#include "app/guard.h"
#include "app/view_zoom.h"
#include "app/virtual_key.h"

// The pictures are compiled into the window's static library; name them so the linker keeps them.
// Q_INIT_RESOURCE declares the resource's initialiser where it is used: at global scope.
static void InitPictures() { Q_INIT_RESOURCE(resources); }

namespace exam {

TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
  InitPictures();
  setObjectName("Form1");
  buildComponents();
  wireHandlers();
  new ViewZoom(*this);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTimer1IntervalMs);
  connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { Timer1Timer(); }); });
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(kTimer2IntervalMs);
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

void TForm1::wireHandlers() {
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
  WB1->onDocumentComplete = [this](const Text& url) {
    RunGuarded(this, [this, url] { WB1DocumentComplete(url); });
  };
  // A view whose renderer died shows its page again (the view does that itself for WB1 and
  // WBUser): the answer view from the answer file; the hidden view loads nothing, as the
  // request it carried ends with its wait and is made again as designed.
  WBAns->onRendererGone = [this] { RunGuarded(this, [this] { reshowPage(); }); };
  wbhttp->onRendererGone = [this] { wbhttp->navigate("about:blank"); };
  wbhttp->onCertificateRefused = [this](const Text& url) {
    RunGuarded(this, [this, url] { wbhttpCertificateRefused(url); });
  };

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
    const int key = VirtualKey(static_cast<QKeyEvent*>(event)->key());
    if (watched == EditLogname)
      RunGuarded(this, [this, key] { EditLognameKeyDown(key); });
    else if (watched == EditPwd)
      RunGuarded(this, [this, key] { EditPwdKeyDown(key); });
    else if (watched == EditNo)
      RunGuarded(this, [this, key] { EditNoKeyDown(key); });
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
  if (canClose)
    event->accept();
  else
    event->ignore();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A smaller window must not leave the pad out of reach.
  keepPadInside();
  // The window manager applies the maximised size after the first showing; the login screen
  // that covered the window keeps covering it, with its box centred again.
  if (m_shownOnce && Shown(PanelLogin) &&
      PanelLogin->geometry() == QRect(QPoint(0, 0), event->oldSize())) {
    PanelLogin->setGeometry(0, 0, width(), height());
    CenterPanel(Panellogin2);
  }
}

void TForm1::terminate() {
  if (m_services.terminate)
    m_services.terminate();
  else
    QCoreApplication::exit(0);
}

}  // namespace exam
