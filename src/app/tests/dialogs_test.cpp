// The real message boxes: Chinese buttons, and the answer the candidate clicks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/services.h"
#include "qtkit/qtext.h"

namespace exam {

namespace {

// Clicks the button with the given text in the first message box that opens; records the
// texts of all its buttons. A box without that button is closed after a few seconds.
void ClickWhenShown(const QString& text, QStringList& seen, int triesLeft = 100) {
  QTimer::singleShot(50, [text, &seen, triesLeft] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      for (QAbstractButton* b : box->buttons()) seen << b->text();
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text || triesLeft == 0) {
          b->click();
          return;
        }
      }
      seen.clear();
    }
    if (triesLeft > 0) ClickWhenShown(text, seen, triesLeft - 1);
  });
}

TEST(QtDialogs, ConfirmAnswersWithTheChineseButtonClicked) {
  auto dialogs = MakeQtDialogs();
  struct Case {
    const char* button;
    bool yes;
  } cases[] = {{"是(&Y)", true}, {"否(&N)", false}};
  for (const Case& c : cases) {
    QStringList seen;
    ClickWhenShown(QStringFromGbk(Gbk(c.button)), seen);
    EXPECT_EQ(dialogs->confirm(nullptr, Gbk("交卷后就不能再修改，确定交卷吗?")), c.yes) << c.button;
    EXPECT_EQ(seen, (QStringList{QStringFromGbk(Gbk("是(&Y)")), QStringFromGbk(Gbk("否(&N)"))}));
  }
}

TEST(QtDialogs, MessageAndErrorCloseWithTheirOkButton) {
  auto dialogs = MakeQtDialogs();
  QStringList seen;
  ClickWhenShown(QStringFromGbk(Gbk("确定")), seen);
  dialogs->message(nullptr, Gbk("考试结束！"));
  EXPECT_EQ(seen, QStringList{QStringFromGbk(Gbk("确定"))});
  seen.clear();
  ClickWhenShown(QStringFromGbk(Gbk("确定")), seen);
  dialogs->error(nullptr, "Error: x");
  EXPECT_EQ(seen, QStringList{QStringFromGbk(Gbk("确定"))});
}

}  // namespace

}  // namespace exam
