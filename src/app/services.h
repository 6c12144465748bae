#pragma once
// What the main window is handed from outside, so that tests can put doubles in place of
// the browser views, the dialogs, the clock and the environment queries.
#include <QDateTime>
#include <functional>
#include <memory>

#include "browser/browser_view.h"
#include "util/text.h"

class QMessageBox;
class QWidget;

namespace exam {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Modal message box with one OK button.
  virtual void message(QWidget* owner, const Text& text) = 0;
  // Modal confirmation with Yes and No and a question icon; true on Yes.
  virtual bool confirm(QWidget* owner, const Text& text) = 0;
  // The standard error box of an uncaught error.
  virtual void error(QWidget* owner, const Text& text) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;  // local time
};

using ViewFactory = std::function<std::unique_ptr<BrowserView>(const char* name, QWidget* parent)>;

struct FormServices {
  ViewFactory makeView;              // required
  std::shared_ptr<Dialogs> dialogs;  // required
  std::shared_ptr<Clock> clock;      // required
  // Environment queries; empty functions mean the real ones.
  std::function<Text()> localAddress;  // LocalAddress()
  std::function<bool(Text&)>
      documentsFolder;  // the shell's documents folder; false when there is none
  Text exeDir;          // empty: the executable's folder
  // Ends the application's event loop (after the submission, on a malformed paper).
  std::function<void()> terminate;
};

// The real ones: Qt message boxes, the system clock, Qt WebEngine views.
std::shared_ptr<Dialogs> MakeQtDialogs();
std::shared_ptr<Clock> MakeSystemClock();
FormServices RealServices();
// Makes the box wide enough that its title is shown whole beside the window manager's buttons.
void FitTitle(QMessageBox& box);

}  // namespace exam
