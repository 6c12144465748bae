// Handing the paper in: the confirmation, one submission attempt, the countdown.
#include <exception>

#include "answers/file_stamp.h"
#include "answers/this_exam.h"
#include "app/form1.h"
#include "submit/cleanup.h"
#include "submit/records.h"
#include "submit/texts.h"

namespace {

Text ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

void TForm1::BitSubmitClick() {
  if (dialogs().confirm(this, submit_texts::ConfirmSubmit())) submitpaper();
}

void TForm1::submitpaper() {
  if (Submitting) return;
  Submitting = true;
  SubmitPending = true;
  AllowClose = false;
  // However the attempt ends, the connection goes and the guard is lifted last, so that a
  // failure anywhere leaves the next tick free to try again.
  struct AttemptEnd {
    TForm1* form;
    ~AttemptEnd() {
      try {
        form->IdHTTP1.disconnect();
      } catch (...) {
      }
      form->Submitting = false;
    }
  } attemptEnd{this};

  // The answer shown goes to disk first. Should that fail (a view that cannot be read, a
  // full disk), what the files already hold still goes in rather than nothing at every
  // attempt; the failure is reported once the attempt is over.
  std::exception_ptr saveError;
  try {
    saveAns();
  } catch (...) {
    saveError = std::current_exception();
  }

  CenterPanel(PanelWait);
  PanelWait->setCaption(submit_texts::WaitCaption());
  PanelWait->show();
  PanelWait->setGeometry(0, 0, width(), height());

  BatchSource source;
  source.workDir = WorkDir;
  source.questions = QuestionsToProbe(PaperHtml);
  // A file an earlier examination left is not stamped with this paper's document numbers:
  // it keeps the empty c3 of a page not visited.
  std::vector<int> ours;
  const Text since = ThisExamSince(*this);
  for (const int n : source.questions) {
    const Text path = AnswerFilePath(WorkDir, EditText(EditLogname), n, TextPaperMode);
    if (StampIsCurrent(FileMinuteStamp(path), since)) ours.push_back(n);
  }
  source.fields =
      RecordFields{EditText(EditLogname),
                   CompletedDocNoList(DocNoList, PaperHtml, Shown(Splitter1), ours), LoginDept};
  source.textPaperMode = TextPaperMode;
  const bool accepted = SendAnswerBatches(
      source, [this](const Text& batch) { return submitanswers(batch); },
      [this](int n) { PanelWait->setCaption(submit_texts::WaitProgress() + IntText(n)); });
  if (!accepted) {
    if (saveError) std::rethrow_exception(saveError);
    return;
  }

  AllowClose = true;
  DeleteLocalAnswerFiles(WorkDir);
  ExamRunning = false;
  if (saveError) dialogs().error(this, ErrorText(saveError));
  dialogs().message(this, submit_texts::ExamOver());
  Terminate();
}

void TForm1::Timer2Timer() {
  if (!ExamRunning) return;
  if (SubmitPending) {
    submitpaper();
    return;
  }
  // A save that fails must not stop the clock, or time would never run out.
  std::exception_ptr saveError;
  try {
    saveAns();
  } catch (...) {
    saveError = std::current_exception();
  }
  --MinutesLeft;
  if (MinutesLeft < 0) {
    SubmitPending = true;
    Panel2->setCaption(submit_texts::TimeUp());
  } else if (MinutesLeft < 30) {
    Panel2->setCaption(submit_texts::MinutesLeftHead() + IntText(MinutesLeft) +
                       submit_texts::MinutesLeftTail());
  }
  if (saveError) std::rethrow_exception(saveError);
}
