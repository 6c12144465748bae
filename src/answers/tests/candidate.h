#pragma once
// A candidate on the real engine for the roads through a paper: a window logged in as e01,
// its paper, the number box, clicks and typing in the answer view, the answer files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "browser/webengine_view.h"
#include "chosen_files.h"
#include "fake_services.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"
#include "view_input.h"

namespace exam {

namespace roads {

inline Text G(const char* utf8) { return GbkFromUtf8(utf8); }
inline const Text kSep = G("※※※※※※");

// A form on the real engine, logged in as e01, on its paper.
class Candidate : protected OnRealView {
 public:
  explicit Candidate(FakeForm& ff) : f(ff) {}

  void start() {
    ASSERT_NO_FATAL_FAILURE(f.showPastLogin("e01"));
    SetEditText(form().EditServerIP, "http://127.0.0.1");
    SessionOf(form()).LoginDept = "7";
    SessionOf(form()).ExamRunning = true;
    view = dynamic_cast<WebEngineBrowserView*>(form().WBAns);
    ASSERT_NE(view, nullptr);
  }
  void open(const Text& paper, bool twoViews) {
    form().PaperHtml = paper;
    if (twoViews)
      form().Splitter1->show();
    else
      form().Splitter1->hide();
    QApplication::processEvents();
    SetEditText(form().EditNo, "1");
    PageOf(form()).CurrentQuestionId.clear();
    form().gotoPage();
  }
  void go(const Text& box) {
    SetEditText(form().EditNo, box);
    form().EditNoKeyDown(13);
  }
  Text file(const Text& n) { return LoadTextFile(path(n)); }
  Text path(const Text& n) { return JoinPath(form().WorkDir, "~tmpe01" + n + ".itxt"); }
  TForm1& form() { return *f.form; }
  QString eval(const QString& script) { return js(script); }
  void clickOn(const QString& selector) { view_input::Click(view, selector); }
  void selectAllAndType(const QString& selector, const QString& keys) {
    clickOn(selector);
    QTest::keyClick(input(), Qt::Key_A, Qt::ControlModifier);
    type(keys);
  }
  bool until(const std::function<bool()>& done) { return waitFor(done); }

  FakeForm& f;
};

class Roads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(c.start()); }
  FakeForm ff{FakeForm::Views::Real};
  Candidate c{ff};
};

}  // namespace roads

}  // namespace exam
