#include "app/services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "qtkit/qtext.h"

namespace exam {

namespace {

// The window manager's icon, buttons and margins in a title bar, with room to spare.
constexpr int kTitleBarRoom = 160;

QString BoxTitle(QWidget* owner) {
  if (owner && owner->window() && !owner->window()->windowTitle().isEmpty())
    return owner->window()->windowTitle();
  return QStringFromGbk(Gbk("考试系统"));
}

}  // namespace

// A short text makes a narrow box, and the window manager's buttons leave its title only an
// ellipsis: the text is given room for the whole title besides them.
void FitTitle(QMessageBox& box) {
  QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return;
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  const int title = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle());
  label->setMinimumWidth(qMax(label->minimumWidth(), title + kTitleBarRoom));
}

namespace {

// The boxes speak the window's language: Chinese buttons, whatever Qt's own translations say.
int ShowBox(QWidget* owner, QMessageBox::Icon icon, const Text& text, bool question) {
  QMessageBox box(icon, BoxTitle(owner), QStringFromGbk(text), QMessageBox::NoButton, owner);
  if (question) {
    box.addButton(QStringFromGbk(Gbk("是(&Y)")), QMessageBox::YesRole);
    QAbstractButton* no = box.addButton(QStringFromGbk(Gbk("否(&N)")), QMessageBox::NoRole);
    box.setDefaultButton(static_cast<QPushButton*>(no));
    box.setEscapeButton(no);
  } else {
    box.setEscapeButton(box.addButton(QStringFromGbk(Gbk("确定")), QMessageBox::AcceptRole));
  }
  FitTitle(box);
  box.exec();
  return box.buttonRole(box.clickedButton());
}

class QtDialogs : public Dialogs {
 public:
  void message(QWidget* owner, const Text& text) override {
    ShowBox(owner, QMessageBox::Information, text, false);
  }
  bool confirm(QWidget* owner, const Text& text) override {
    return ShowBox(owner, QMessageBox::Question, text, true) == QMessageBox::YesRole;
  }
  void error(QWidget* owner, const Text& text) override {
    ShowBox(owner, QMessageBox::Critical, text, false);
  }
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace

std::shared_ptr<Dialogs> MakeQtDialogs() { return std::make_shared<QtDialogs>(); }
std::shared_ptr<Clock> MakeSystemClock() { return std::make_shared<SystemClock>(); }

FormServices RealServices() {
  FormServices s;
  s.makeView = [](const char*, QWidget* parent) { return MakeWebEngineView(parent); };
  s.dialogs = MakeQtDialogs();
  s.clock = MakeSystemClock();
  s.terminate = [] { QCoreApplication::exit(0); };
  return s;
}

}  // namespace exam
