#pragma once
// Doubles for the window's seams: dialogs that answer from a script, a clock that stands
// where the test puts it, and a form built with fake views in a temporary folder.
#include <QDateTime>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "fake_browser_view.h"

namespace exam {

class FakeDialogs : public Dialogs {
 public:
  void message(QWidget*, const Text& text) override;
  bool confirm(QWidget*, const Text& text) override;
  void error(QWidget*, const Text& text) override;

  std::vector<Text> messages;       // every message box, in order
  std::vector<Text> confirmations;  // every question asked
  std::vector<Text> errors;         // every error box
  std::deque<bool> answers;         // answers to the questions; No when empty
  // Run inside the (modal) boxes, as what happens while the candidate reads them.
  std::function<void(const Text&)> onMessage;
  std::function<void(const Text&)> onConfirm;
  std::function<void(const Text&)> onError;
};

class FakeClock : public Clock {
 public:
  QDateTime now() const override {
    return current.isValid() ? current : QDateTime::currentDateTime();
  }
  QDateTime current;  // invalid: the real time
};

// A TForm1 on fake views, fake dialogs and a fake clock, with its documents folder and
// program folder in a temporary folder. FormCreate has not run yet when it is made.
struct FakeForm {
  enum class Views { Fake, Real };
  explicit FakeForm(Views views = Views::Fake, Text localAddress = "192.168.1.23");
  ~FakeForm();

  QTemporaryDir dir;
  Text documents;  // the documents folder handed to the form
  Text exeDir;     // the program folder handed to the form
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::map<std::string, FakeBrowserView*> fakes;  // by component name, with fake views
  int terminated = 0;
  std::unique_ptr<TForm1> form;

  FakeBrowserView& view(const std::string& name) { return *fakes.at(name); }
  // Runs FormCreate and shows the window at 1024 x 768 as past the login: the login and
  // wait panels hidden, the name in its box (a fatal failure when it does not show).
  void showPastLogin(const Text& logname);
};

// Makes and shows the window at 1200 x 900 as the program does; `created` runs after
// FormCreate, before it shows (to stop a timer, say). False when it is not shown.
bool ShowTheWindow(TForm1& form, const std::function<void()>& created = {});

// The bin/ folder that holds exam, msgview and exam-server next to the tests.
Text BinFolder();

}  // namespace exam
