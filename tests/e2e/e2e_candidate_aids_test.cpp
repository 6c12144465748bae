// What the candidate sees beside the paper, on the real window and views against the real
// exam-server: the question overview (answered on the export's rule, a click goes there),
// the hand-in confirmation naming what is unanswered, the time left, and a failed hand-in's
// panel. With EXAM_SHOTS set, the screen is saved at each of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

#include "app/components.h"
#include "app/services.h"
#include "e2e_support.h"
#include "form_state.h"
#include "qtkit/qtext.h"
#include "submit/texts.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

// The whole screen, as the candidate sees it, when shots are asked for.
void Shot(const char* name) {
  const char* folder = std::getenv("EXAM_SHOTS");
  if (!folder) return;
  QApplication::processEvents();
  QTest::qWait(300);
  QScreen* screen = QGuiApplication::primaryScreen();
  screen->grabWindow(0).save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name) + "_" +
                             QString::number(screen->size().width()) + ".png");
}

class CandidateAids : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SeedFromDemo(server));
    ASSERT_NO_FATAL_FAILURE(StartWithConverter(server, ff.exeDir));
    ASSERT_TRUE(ShowTheWindow(f, [this] { f.Timer2->stop(); }));
    if (std::getenv("EXAM_SHOTS")) {
      // As in the examination room: the window fills the screen.
      f.showMaximized();
      QTest::qWait(800);
    }
    LogIn(f, server.host(), "demo01", "pass01");
  }

  QPushButton* button(int n) {
    for (QPushButton* b : f.PanelOverview->findChildren<QPushButton*>())
      if (b->isVisible() && b->text() == QString::number(n)) return b;
    return nullptr;
  }
  // As the candidate sees it: an answered question's cell is drawn green.
  bool marked(int n) {
    QPushButton* b = button(n);
    return b && b->grab().toImage().pixelColor(4, b->height() / 2) == QColor(0x2e, 0x7d, 0x32);
  }

  ExamServer server;
  FakeForm ff{FakeForm::Views::Real};
  TForm1& f = *ff.form;
};

TEST_F(CandidateAids, TheOverviewMarksWhatIsAnsweredAndGoesWhereClicked) {
  ASSERT_TRUE(f.PanelOverview->isVisible());
  EXPECT_EQ(f.PanelOverviewSum->caption(), G("共 10 题，已答 0 题"));
  for (int n = 1; n <= 10; ++n) EXPECT_NE(button(n), nullptr) << n;
  EXPECT_EQ(button(11), nullptr);

  Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
  GoTo(f, "6");  // the editable page, left as it came
  GoTo(f, "2");  // boxes, none ticked
  QTest::mouseClick(button(4), Qt::LeftButton);
  ASSERT_EQ(f.page().CurrentQuestionId, "4");
  Type(f.WBAns, "input[name=c2a]", "Changjiang");
  QTest::mouseClick(button(8), Qt::LeftButton);
  ASSERT_EQ(f.page().CurrentQuestionId, "8");
  f.ImagedrawMouseDown(Qt::LeftButton, 20, 20);
  f.ImagedrawMouseMove(Qt::LeftButton, 90, 60);
  f.ImagedrawMouseUp(Qt::LeftButton, 90, 60);
  Shot("pad");
  GoTo(f, "9");

  EXPECT_EQ(f.PanelOverviewSum->caption(), G("共 10 题，已答 3 题"));
  EXPECT_EQ(f.page().AnsweredQuestions, (std::set<int>{1, 4, 8}));
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(marked(n), n == 1 || n == 4 || n == 8) << n;
  Shot("overview");

  // The confirmation names the unanswered questions; declined, nothing is handed in.
  ff.dialogs->answers = {false};
  f.BitSubmitClick();
  ASSERT_EQ(ff.dialogs->confirmations.size(), 1u);
  EXPECT_EQ(ff.dialogs->confirmations[0],
            G("共 10 题，已答 3 题。\r\n以下题目尚未作答：\r\n第2、3、5、6、7、9、10题。\r\n") +
                submit_texts::ConfirmSubmit());
  EXPECT_TRUE(f.session().ExamRunning);
  EXPECT_FALSE(f.handIn().Submitting);
  if (std::getenv("EXAM_SHOTS")) {
    // The real box, as the candidate gets it.
    auto dialogs = MakeQtDialogs();
    QTimer::singleShot(800, [] {
      Shot("confirmation");
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->reject();
    });
    dialogs->confirm(&f, ff.dialogs->confirmations[0]);
  }
}

TEST_F(CandidateAids, TimeLeftIsShownAtAllTimesAndWarnsInTheLastMinutes) {
  struct Case {
    int before;
    const char* caption;
    bool warn;
    const char* status;  // the status line after the tick; nullptr: as it was
  } cases[] = {
      {90, "剩余时间：89 分钟", false, nullptr},
      {30, "剩余时间：29 分钟", false, "  剩余时间：29分钟"},
      {6, "剩余时间：5 分钟", false, "  剩余时间：5分钟"},
      {5, "剩余时间：4 分钟", true, "  剩余时间：4分钟"},
      {1, "剩余时间：0 分钟", true, "  剩余时间：0分钟"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const Text status = f.Panel2->caption();
    CountdownOf(f).MinutesLeft = c.before;
    f.Timer2Timer();
    EXPECT_TRUE(f.PanelTimeLeft->isVisible());
    EXPECT_EQ(f.PanelTimeLeft->caption(), G(c.caption));
    EXPECT_EQ(f.PanelTimeLeft->palette().color(QPalette::Window) == QColor(198, 40, 40), c.warn);
    EXPECT_EQ(f.Panel2->caption(), c.status ? G(c.status) : status);
  }
}

TEST_F(CandidateAids, AFailedHandInSaysWhyInAFewWordsWithinItsPanel) {
  f.WaitPassMs = 40;
  Click(f.WBAns, "input[type=radio]:nth-of-type(2)");
  GoTo(f, "2");
  server.stop();
  f.Timer2->start(60000);  // the next try is a minute away
  ff.dialogs->answers = {true};
  static QStringList logged;
  logged.clear();
  const QtMessageHandler before = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (QByteArray(context.category ? context.category : "") == "exam.submit")
          logged << message;
      });
  f.BitSubmitClick();
  qInstallMessageHandler(before);
  // The whole text of the attempt goes to the log.
  EXPECT_TRUE(logged.filter("hand-in failed:").filter(QString::fromUtf8("服务器忙")).size() == 1)
      << logged.join('\n').toStdString();
  ASSERT_TRUE(Shown(f.PanelWait));
  ASSERT_TRUE(f.PanelFailure->isVisible());
  const Text text = f.PanelFailure->caption();
  EXPECT_EQ(text.rfind(G("交卷未成功：无法连接考试服务器。"), 0), 0u) << text;
  EXPECT_NE(text.find(G("请举手示意监考老师")), Text::npos);
  EXPECT_NE(text.find(G(" 秒后自动重新交卷")), Text::npos);
  EXPECT_EQ(text.find("Retry"), Text::npos);
  EXPECT_EQ(text.find("InputPostError"), Text::npos);
  // Whole within its panel: wrapped, nothing cut, inside the left column.
  EXPECT_EQ(f.PanelFailure->shownCaption(), QStringFromGbk(text));
  EXPECT_TRUE(QRect(QPoint(0, 0), f.PanelWait->size()).contains(f.PanelFailure->geometry()));
  EXPECT_LE(f.PanelWait->width(), f.PanelTop->width());
  // The countdown runs down with the clock.
  const int first =
      std::atoi(text.substr(text.find("\r\n") + 2 + G("答案已保存在本机，").size()).c_str());
  QTest::qWait(2200);
  const Text later = f.PanelFailure->caption();
  const int second =
      std::atoi(later.substr(later.find("\r\n") + 2 + G("答案已保存在本机，").size()).c_str());
  EXPECT_GT(first, 50);
  EXPECT_LT(second, first);
  Shot("failure");
  f.Timer2->stop();
}

// The width of a view's page in CSS pixels: smaller as the page is zoomed in.
int PageWidth(BrowserView* v) { return Js(v, "String(window.innerWidth)").toInt(); }

TEST_F(CandidateAids, ZoomKeysAndTheWheelZoomBothViewsAcrossPages) {
  const int question = PageWidth(f.WB1);
  const int answer = PageWidth(f.WBAns);
  ASSERT_GT(question, 300);
  ASSERT_GT(answer, 300);
  // Zoomed by factor: both pages that much narrower.
  const auto zoomedTo = [&](double factor) {
    return QTest::qWaitFor(
        [&] {
          return std::abs(PageWidth(f.WB1) - question / factor) <= 2 &&
                 std::abs(PageWidth(f.WBAns) - answer / factor) <= 2;
        },
        5000);
  };
  QTest::keyClick(Input(f.WBAns), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_TRUE(zoomedTo(1.1)) << PageWidth(f.WB1) << " " << PageWidth(f.WBAns);
  GoTo(f, "2");
  GoTo(f, "5");
  EXPECT_TRUE(zoomedTo(1.1)) << "kept across pages";
  QWheelEvent wheel(QPointF(50, 50), Input(f.WB1)->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Input(f.WB1), &wheel);
  EXPECT_TRUE(zoomedTo(1.25)) << "the wheel over the question view zooms both";
  QTest::keyClick(Input(f.WBAns), Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(zoomedTo(1.0));
  QTest::keyClick(Input(f.WBAns), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(zoomedTo(0.9));
  // Without Ctrl the keys are the page's.
  QTest::keyClick(Input(f.WBAns), Qt::Key_0);
  EXPECT_TRUE(zoomedTo(0.9));
}

}  // namespace

}  // namespace exam
