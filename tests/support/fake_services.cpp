#include "fake_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "util/gbk.h"

namespace exam {

void FakeDialogs::message(QWidget*, const Text& text) {
  messages.push_back(text);
  if (onMessage) onMessage(text);
}

bool FakeDialogs::confirm(QWidget*, const Text& text) {
  confirmations.push_back(text);
  if (onConfirm) onConfirm(text);
  if (answers.empty()) return false;
  const bool yes = answers.front();
  answers.pop_front();
  return yes;
}

void FakeDialogs::error(QWidget*, const Text& text) {
  errors.push_back(text);
  if (onError) onError(text);
}

FakeForm::FakeForm(Views views, Text localAddress) {
  const QString base = dir.path();
  QDir(base).mkpath("Documents");
  QDir(base).mkpath("bin");
  documents = GbkFromUtf8((base + "/Documents").toStdString());
  exeDir = GbkFromUtf8((base + "/bin").toStdString());

  FormServices s;
  if (views == Views::Fake) {
    s.makeView = [this](const char* name, QWidget* parent) {
      auto v = std::make_unique<FakeBrowserView>(parent);
      fakes[name] = v.get();
      return std::unique_ptr<BrowserView>(std::move(v));
    };
  } else {
    s.makeView = [](const char*, QWidget* parent) {
      return MakeWebEngineView(parent, TestFileChooser());
    };
  }
  s.dialogs = dialogs;
  s.clock = clock;
  s.localAddress = [localAddress] { return localAddress; };
  const Text docs = documents;
  s.documentsFolder = [docs](Text& folder) {
    folder = docs;
    return true;
  };
  s.exeDir = exeDir;
  s.terminate = [this] { ++terminated; };
  form = std::make_unique<TForm1>(std::move(s));
}

FakeForm::~FakeForm() { form.reset(); }

void FakeForm::showPastLogin(const Text& logname) {
  form->FormCreate();
  form->resize(1024, 768);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->PanelLogin->hide();
  form->PanelWait->hide();
  SetEditText(form->EditLogname, logname);
}

bool ShowTheWindow(TForm1& form, const std::function<void()>& created) {
  form.resize(1200, 900);
  form.FormCreate();
  if (created) created();
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  form.FormShow();
  return true;
}

Text BinFolder() { return GbkFromUtf8(QCoreApplication::applicationDirPath().toStdString()); }

}  // namespace exam
