// What the candidate reads: a long server reply keeps its start on the message line and in
// the wait panel, the password box shows "*" and holds 20 of them, a box's title fits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "fake_services.h"
#include "qtkit/qtext.h"

namespace exam {

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

void Settle(TForm1& form) {
  form.resize(1024, 768);
  form.show();
  form.FormShow();
  for (QWidget* w : form.findChildren<QWidget*>())
    if (w->layout()) w->layout()->activate();
  QCoreApplication::processEvents();
}

const char* kRefusal = "登录失败：数据库“wrongdb”不存在，请检查数据库名。";

TEST(Captions, TheMessageLineKeepsTheStartOfAReplyThatDoesNotFit) {
  FakeForm f;
  TForm1& form = *f.form;
  Settle(form);
  Panel* line = form.Panelloginmsg;
  const QString longReply = U(kRefusal).repeated(3);
  struct Case {
    QString caption;
    QString shown;  // empty: elided, starting with the caption's start
  } cases[] = {
      {U("loginsuccess"), U("loginsuccess")},
      {U("timeout"), U("timeout")},
      {U(kRefusal), U(kRefusal)},
      {U("登录失败\r\n\r\n") + U(kRefusal), U("登录失败 ") + U(kRefusal)},
      {longReply, QString()},
  };
  for (const Case& c : cases) {
    line->setCaption(GbkFromUtf8(c.caption.toStdString()));
    const QString shown = line->shownCaption();
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(shown, c.shown);
    } else {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(longReply.startsWith(shown.chopped(1))) << shown.toStdString();
      EXPECT_GT(shown.size(), 20);
    }
    EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(shown), line->contentsRect().width());
    EXPECT_EQ(line->toolTip(), c.caption);
  }
}

TEST(Captions, TheWaitPanelWrapsAReplyAndElidesOnlyItsEnd) {
  FakeForm f;
  TForm1& form = *f.form;
  Settle(form);
  Panel* wait = form.PanelWait;
  wait->show();
  // Wider than the panel on one line, it is shown whole on two.
  wait->setCaption(Gbk(kRefusal));
  ASSERT_GT(QFontMetrics(wait->font()).horizontalAdvance(U(kRefusal)),
            wait->contentsRect().width());
  EXPECT_EQ(wait->shownCaption(), U(kRefusal));
  // Longer than the panel holds: its start stays, its end becomes "…".
  const QString flood = U(kRefusal).repeated(12);
  wait->setCaption(GbkFromUtf8(flood.toStdString()));
  const QString shown = wait->shownCaption();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_TRUE(flood.startsWith(shown.chopped(1)));
  EXPECT_LE(QFontMetrics(wait->font())
                .boundingRect(wait->contentsRect(), Qt::TextWordWrap, shown)
                .height(),
            wait->contentsRect().height());
}

TEST(Captions, ThePasswordBoxShowsAStarForEveryCharacterAndHoldsTwenty) {
  FakeForm f;
  TForm1& form = *f.form;
  Settle(form);
  SetEditText(form.EditPwd, "abcdefghij0123456789");
  EXPECT_EQ(form.EditPwd->displayText(), QString(20, '*'));
  EXPECT_EQ(EditText(form.EditPwd), "abcdefghij0123456789");
  // All twenty stand in the box at once: the last is not scrolled away from the first.
  form.EditPwd->setCursorPosition(20);
  EXPECT_LE(QFontMetrics(form.EditPwd->font()).horizontalAdvance(form.EditPwd->displayText()),
            form.EditPwd->contentsRect().width() - 4);
}

TEST(Captions, ABoxIsWideEnoughForItsTitle) {
  QMessageBox box(QMessageBox::Information, U("考试系统"), U("考试结束！"));
  box.addButton(U("确定"), QMessageBox::AcceptRole);
  FitTitle(box);
  QTimer::singleShot(0, &box, [&box] { box.done(0); });
  box.show();
  QCoreApplication::processEvents();
  QFont title = QApplication::font("QMdiSubWindowTitleBar");
  title.setBold(true);
  // The window manager's icon and three buttons take about 100 pixels beside the title.
  EXPECT_GE(box.width(), QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 100);
  box.close();
}

}  // namespace

}  // namespace exam
