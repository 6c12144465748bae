// The navigation bar's controls and the one-second tick.
#include <QClipboard>
#include <QGuiApplication>

#include "app/form1.h"
#include "app/virtual_key.h"
#include "paper/question_page.h"

namespace exam {

void TForm1::EditNoKeyDown(int key) {
  if (key != kVkReturn) return;
  SetEditText(EditNo, IntText(ReadQuestionNumber(EditText(EditNo))));
  gotoPage();
}

void TForm1::BitBtn1Click() {
  SetEditText(EditNo, IntText(PreviousQuestion(ReadQuestionNumber(EditText(EditNo)))));
  gotoPage();
}

void TForm1::BitBtn2Click() {
  SetEditText(EditNo, IntText(NextQuestion(ReadQuestionNumber(EditText(EditNo)))));
  gotoPage();
}

void TForm1::WB1DocumentComplete(const Text&) {}

void TForm1::Timer1Timer() {
  if (Shown(PanelWait)) PanelWait->setCaption(GrowWaitCaption(PanelWait->caption()));
  // A failed hand-in's countdown to its next try, and the time left, stay current.
  if (Shown(PanelWait)) refreshSubmitFailure();
  showTimeLeft();
  // Once a second, for every program: nothing copied elsewhere can be pasted into an answer.
  // A clipboard that cannot be set now is simply set again at the next tick.
  if (NoPaste) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      clipboard->setText(QString());
      // A desktop whose mouse selection pastes with a middle click (X11) would let marked text in.
      if (clipboard->supportsSelection()) clipboard->setText(QString(), QClipboard::Selection);
    }
  }
}

}  // namespace exam
