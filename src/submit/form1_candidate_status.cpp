// What the candidate reads beside the paper: the time left in the left column, and after a
// failed hand-in its reason, the seconds to the next try and whom to ask.
#include <QLoggingCategory>

#include "app/form1.h"
#include "app/form1_timers.h"
#include "qtkit/qtext.h"
#include "submit/failure_text.h"
#include "submit/submit_log.h"

namespace exam {

namespace {

// The last minutes before the end are shown in a colour that warns.
constexpr int kWarningMinutes = 5;

}  // namespace

void TForm1::showTimeLeft() {
  if (!session().ExamRunning) {
    PanelTimeLeft->hide();
    return;
  }
  const int minutesLeft = countdown().MinutesLeft;
  Text caption;
  if (minutesLeft < 0)
    caption = Gbk("时间到，正在交卷");
  else
    caption = Gbk("剩余时间：") + IntText(minutesLeft) + Gbk(" 分钟");
  const bool warn = minutesLeft < kWarningMinutes;
  PanelTimeLeft->setFaceColor(warn ? QColor(198, 40, 40) : QColor(232, 240, 250));
  PanelTimeLeft->setCaptionColor(warn ? Qt::white : QColor(13, 71, 161));
  PanelTimeLeft->setCaption(caption);
  PanelTimeLeft->show();
}

void TForm1::refreshSubmitFailure() {
  if (!handIn().SubmitFailureShown) return;
  const int seconds =
      Timer2->isActive() ? (Timer2->remainingTime() + kSecondMs - 1) / kSecondMs : -1;
  PanelFailure->setGeometry(0, 0, PanelWait->width(), PanelWait->height());
  PanelFailure->setCaption(
      SubmitFailureText(handIn().SubmitFailureDetail, seconds, InputReplyCame));
  PanelFailure->show();
  PanelFailure->raise();
}

}  // namespace exam
