#include "app/services.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include "app/qtext.h"

namespace {

QString BoxTitle(QWidget* owner) {
  if (owner && owner->window() && !owner->window()->windowTitle().isEmpty()) return owner->window()->windowTitle();
  return QStringFromGbk(Gbk("考试系统"));
}

class QtDialogs : public Dialogs {
 public:
  void message(QWidget* owner, const Text& text) override {
    QMessageBox::information(owner, BoxTitle(owner), QStringFromGbk(text), QMessageBox::Ok);
  }
  bool confirm(QWidget* owner, const Text& text) override {
    return QMessageBox::question(owner, BoxTitle(owner), QStringFromGbk(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }
  void error(QWidget* owner, const Text& text) override {
    QMessageBox::critical(owner, BoxTitle(owner), QStringFromGbk(text), QMessageBox::Ok);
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
