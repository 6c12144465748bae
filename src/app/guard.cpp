// The handler guard: no exception crosses the event loop, and one failure shows one box.
#include "app/guard.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "app/exam_log.h"
#include "app/form1.h"
#include "qtkit/qtext.h"

namespace exam {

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

}  // namespace exam
