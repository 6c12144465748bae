// Handing the paper in: the confirmation, one submission attempt, the countdown.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "answers/file_stamp.h"
#include "answers/this_exam.h"
#include "app/exam_log.h"
#include "app/form1.h"
#include "app/form1_timers.h"
#include "paper/question_list.h"
#include "submit/cleanup.h"
#include "submit/form_page.h"
#include "submit/progress_poster.h"
#include "submit/records.h"
#include "submit/submit_log.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/textfile.h"

namespace exam {

Q_LOGGING_CATEGORY(lcSubmit, "exam.submit")

namespace {

// Whether the folder can be listed; why not, when it cannot. A folder that vanished or
// cannot be read must not pass for one without answers.
bool FolderReadable(const Text& folder, Text& why) {
  std::error_code ec;
  const std::filesystem::path path = NativePath(folder);
  if (!std::filesystem::is_directory(path, ec)) {
    why = ec ? Text(ec.message()) : Text("not found");
    return false;
  }
  std::filesystem::directory_iterator it(path, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  return true;
}

QString Q(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }

Text ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The folder that cannot be read, on the wait panel: the attempt ends here.
void ShowFolderUnreadable(TForm1& f, const Text& why) {
  f.PanelWait->setCaption(submit_texts::FolderUnreadable() + "\r\n" + f.WorkDir + "\r\n" + why +
                          "\r\n");
}

// What the hand-in sends: this examination's answer files, with the record fields; an
// attachment over the server's limit is noted in oversize.
BatchSource AnswerSource(const TForm1& f, std::vector<OversizeAttachment>& oversize) {
  BatchSource source;
  source.workDir = f.WorkDir;
  source.questions = QuestionsToProbe(f.PaperHtml);
  // A file an earlier examination left is not stamped with this paper's document numbers:
  // it keeps the empty c3 of a page not visited.
  // Those another examination's record names are not handed in at all: they are not this
  // candidate's answers to this paper.
  std::vector<int> ours, probed;
  const Text since = ThisExamSince(f);
  const Text earlier = EarlierExaminationBefore(f);
  for (const int n : source.questions) {
    const Text path = AnswerFilePath(f.WorkDir, EditText(f.EditLogname), n, f.TextPaperMode);
    const Text stamp = FileMinuteStamp(path);
    if (StampIsCurrent(stamp, since)) {
      ours.push_back(n);
    } else if (!earlier.empty() && !stamp.empty() && !StampIsCurrent(stamp, earlier)) {
      continue;
    }
    probed.push_back(n);
  }
  source.questions = probed;
  source.fields =
      RecordFields{EditText(f.EditLogname),
                   CompletedDocNoList(f.page().DocNoList, f.PaperHtml, f.twoViews(), ours),
                   f.session().LoginDept};
  source.textPaperMode = f.TextPaperMode;
  source.postLimit = f.PostLimit > 0 ? static_cast<unsigned long long>(f.PostLimit) : 0;
  source.onOversize = [&f, &oversize](const OversizeAttachment& a) {
    qCWarning(lcSubmit).nospace() << "question " << a.question << ": attachment " << Q(a.file)
                                  << " of " << a.bytes << " bytes is over the server's limit of "
                                  << f.PostLimit
                                  << " bytes; its answer file's text goes in instead";
    oversize.push_back(a);
  };
  return source;
}

// The attachments whose answer files' text went in instead of them.
Text OversizeNote(const std::vector<OversizeAttachment>& oversize) {
  Text note = submit_texts::TooLargeHead();
  for (const OversizeAttachment& a : oversize)
    note += "\r\n" + ReplaceAll(submit_texts::TooLargeQuestion(), "%1", IntText(a.question)) +
            "  " + a.file + " (" + std::to_string(a.bytes) + " " + submit_texts::Bytes() + ")";
  return note;
}

// The answer shown goes to disk first. Should that fail (a view that cannot be read, a
// full disk), what the files already hold still goes in rather than nothing at every
// attempt; the failure is returned, to be reported once the attempt is over.
std::exception_ptr SaveShownAnswer(TForm1& f) {
  try {
    f.saveAns();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The wait panel at its design size, then over the whole window.
void CoverWithWaitPanel(TForm1& f, HandInState& handIn) {
  handIn.SubmitFailureShown = false;
  f.PanelFailure->hide();
  f.PanelWait->resize(TForm1::kWaitPanelWidth, TForm1::kWaitPanelHeight);
  CenterPanel(f.PanelWait);
  f.PanelWait->setCaption(submit_texts::WaitCaption());
  f.PanelWait->show();
  f.PanelWait->setGeometry(0, 0, f.width(), f.height());
}

// Every answer is in: the local files go, the end boxes stand alone, the program ends.
void EndExamination(TForm1& f, Session& session, const std::exception_ptr& saveError,
                    const std::vector<OversizeAttachment>& oversize) {
  f.AllowClose = true;
  {
    // Under way while the end boxes show; over before the program ends.
    const LocalAnswerFilesDeletion deletion(f.WorkDir);
    session.ExamRunning = false;
    if (saveError) f.dialogs().error(&f, ErrorText(saveError));
    f.PanelWait->hide();
    if (!oversize.empty()) f.dialogs().message(&f, OversizeNote(oversize));
    Text over = submit_texts::ExamOver();
    if (!f.HandInReceipt.empty()) {
      // Read aloud or written down, it can be checked against the server's export.
      over += "\r\n" + submit_texts::ReceiptHead() + f.HandInReceipt +
              ReplaceAll(submit_texts::ReceiptCount(), "%1", IntText(f.HandInReceiptAnswers));
      qCInfo(lcSubmit).nospace() << "hand-in receipt " << f.HandInReceipt.c_str() << ", "
                                 << f.HandInReceiptAnswers << " answers held by the server";
    }
    f.dialogs().message(&f, over);
  }
  f.terminate();
}

// The next batch of the hand-in's walk, cut while the one before is on its way: its answer
// texts as the post carries them and, when it goes through the hidden view, its form page.
struct BatchAhead {
  bool cutDone = false;  // the walk has been asked for it
  bool more = false;     // and gave one
  CutBatch cut;
  std::map<Text, Text> texts;
  Text pageFor;
  Text page;
};

void CutAhead(const TForm1& f, BatchCutter& cutter, BatchAhead& ahead) {
  ahead.cutDone = true;
  ahead.more = cutter.next(ahead.cut);
  const Text batch = ClosedBatch(ahead.cut.batch);
  if (!ahead.more || ahead.cut.error || TextPos("/file=", batch) > 0) return;
  try {
    for (const auto& [path, text] : ahead.cut.texts) ahead.texts[path] = PostableText(text);
    const Text target = HiddenPostTarget(EditText(f.EditServerIP) + submit_texts::InputQuery());
    const Account account{EditText(f.EditDB), EditText(f.EditLogname), EditText(f.EditPwd)};
    ahead.page = AnswerFormPage(target, batch, account, [&ahead](const Text& path) {
      const auto it = ahead.texts.find(path);
      return it != ahead.texts.end() ? it->second : PostableText(LoadTextFile(path));
    });
    ahead.pageFor = FormPageInputs(target, batch, account);
  } catch (const std::exception&) {
    // The post reads and builds it itself, and meets the error there.
    ahead.texts.clear();
    ahead.page.clear();
  }
}

}  // namespace

Text TForm1::submitConfirmation() {
  // The page shown counts as it stands now.
  try {
    saveAns();
  } catch (const std::exception&) {
  }
  refreshOverview();
  if (page().OverviewQuestions.empty()) return submit_texts::ConfirmSubmit();
  return ConfirmationText(page().OverviewQuestions, page().AnsweredQuestions,
                          submit_texts::ConfirmSubmit());
}

void TForm1::BitSubmitClick() {
  // While the box asks, the hidden view starts the server's renderer for the first batch; it
  // goes again when the candidate answers on, or when no batch went through it.
  const bool prepared =
      request().prepare(HiddenPostTarget(EditText(EditServerIP) + submit_texts::InputQuery()));
  if (dialogs().confirm(this, submitConfirmation())) submitpaper();
  if (prepared && session().ExamRunning) request().unprepare();
}

void TForm1::submitpaper() {
  if (handIn().Submitting) return;
  m_handIn.Submitting = true;
  m_handIn.SubmitPending = true;
  AllowClose = false;
  HandInReceipt.clear();  // only the reply that ends this attempt's hand-in gives one
  // However the attempt ends, the connection goes and the guard is lifted last, so that a
  // failure anywhere leaves the next tick free to try again.
  struct AttemptEnd {
    TForm1* form;
    ~AttemptEnd() {
      try {
        form->IdHTTP1.disconnect();
      } catch (...) {
      }
      form->m_handIn.Submitting = false;
    }
  } attemptEnd{this};

  // A folder that is not there (renamed, a network folder gone) fails the attempt before
  // the save, which would make a new folder holding the page shown and nothing else.
  Text why;
  const bool folderThere = FolderReadable(WorkDir, why);

  const std::exception_ptr saveError = folderThere ? SaveShownAnswer(*this) : nullptr;
  CoverWithWaitPanel(*this, m_handIn);
  // A progress post under way ends before the hand-in's first batch goes.
  if (m_progress) m_progress->settleBeforeHandIn();

  QElapsedTimer attemptTime;
  attemptTime.start();
  qCInfo(lcSubmit) << "hand-in attempt starts, folder" << Q(WorkDir);
  // An attempt that fails leaves its result on the panel, out of the way of the answer
  // view, until the next attempt covers the window again.
  struct ShowFailure {
    TForm1* form;
    bool failed = true;
    ~ShowFailure() {
      if (failed) form->showSubmitFailure();
    }
  } showFailure{this};

  if (!folderThere || !FolderReadable(WorkDir, why)) {
    qCWarning(lcSubmit) << "answer folder" << Q(WorkDir) << "cannot be read:" << Q(why);
    ShowFolderUnreadable(*this, why);
    return;
  }

  std::vector<OversizeAttachment> oversize;
  const BatchSource source = AnswerSource(*this, oversize);
  int batches = 0;
  int files = 0;
  const bool accepted = sendBatchesAhead(source, batches, [&](int n) {
    ++files;
    PanelWait->setCaption(submit_texts::WaitProgress() + IntText(n));
  });
  // The folder may have gone while it was walked: files it no longer shows were not sent.
  if (accepted && !FolderReadable(WorkDir, why)) {
    qCWarning(lcSubmit) << "answer folder" << Q(WorkDir)
                        << "went away during the hand-in:" << Q(why);
    ShowFolderUnreadable(*this, why);
    return;
  }
  qCInfo(lcSubmit).nospace() << "hand-in attempt " << (accepted ? "accepted" : "failed") << ": "
                             << files << " answer files, " << batches << " batches, "
                             << attemptTime.elapsed() << " ms";
  if (!accepted) {
    if (saveError) std::rethrow_exception(saveError);
    return;
  }
  showFailure.failed = false;
  EndExamination(*this, m_session, saveError, oversize);
}

bool TForm1::sendBatchesAhead(const BatchSource& source, int& batches,
                              const std::function<void(int n)>& onQuestion) {
  BatchCutter cutter(source);
  BatchAhead ahead;
  CutAhead(*this, cutter, ahead);
  // The batch on its way is no one's once its post is over.
  struct Over {
    HandInState& handIn;
    ~Over() {
      handIn.AheadTexts.clear();
      handIn.AheadPageFor.clear();
      handIn.AheadPage.clear();
    }
  } over{m_handIn};
  while (ahead.more) {
    BatchAhead current = std::move(ahead);
    ahead = BatchAhead();
    // What the walk met on its way to this batch is told as it goes, as an uncut walk tells it.
    ReplayCut(current.cut, source, onQuestion);
    m_handIn.AheadTexts = std::move(current.texts);
    m_handIn.AheadPageFor = std::move(current.pageFor);
    m_handIn.AheadPage = std::move(current.page);
    ++batches;
    {
      // While this batch is posted and its reply awaited, the window's events flow: the next
      // batch is cut meanwhile.
      QObject soon;
      QTimer::singleShot(0, &soon, [&] { CutAhead(*this, cutter, ahead); });
      if (!submitanswers(current.cut.batch)) return false;
    }
    if (!ahead.cutDone) CutAhead(*this, cutter, ahead);
  }
  return true;
}

void TForm1::showSubmitFailure() {
  if (!session().ExamRunning) return;
  // Over the candidate's information column, which answering does not need; the answer
  // and question views stay free.
  const QRect column = PanelTop->geometry();
  PanelWait->setGeometry(column.x(), column.y(), column.width(), std::min(column.height(), 260));
  PanelWait->show();
  PanelWait->raise();
  // The candidate reads the reason in a few words; the whole text is for the log.
  if (!handIn().SubmitFailureShown || handIn().SubmitFailureDetail != PanelWait->caption())
    qCWarning(lcSubmit).noquote() << "hand-in failed:" << Q(PanelWait->caption());
  m_handIn.SubmitFailureDetail = PanelWait->caption();
  m_handIn.SubmitFailureShown = true;
  refreshSubmitFailure();
}

void TForm1::Timer2Timer() {
  if (!session().ExamRunning) return;
  if (handIn().SubmitPending) {
    submitpaper();
    // A refused attempt is tried again a minute later.
    if (Timer2->isActive() && session().ExamRunning) Timer2->start(kTimer2IntervalMs);
    refreshSubmitFailure();
    return;
  }
  // A save that fails must not stop the clock, or time would never run out.
  std::exception_ptr saveError;
  try {
    saveAns();
  } catch (...) {
    saveError = std::current_exception();
  }
  int& minutesLeft = m_countdown.MinutesLeft;
  --minutesLeft;
  // A tick that came late (the window was busy) catches up with the paper's end time; ticks
  // given by hand while the timer stands (tests, a driver) count one minute each.
  if (countdown().EndAt.isValid() && Timer2->isActive())
    minutesLeft = std::min(minutesLeft, minutesToEnd());
  if (minutesLeft < 0) {
    m_handIn.SubmitPending = true;
    Panel2->setCaption(submit_texts::TimeUp());
  } else if (minutesLeft < 30) {
    Panel2->setCaption(submit_texts::MinutesLeftHead() + IntText(minutesLeft) +
                       submit_texts::MinutesLeftTail());
  }
  armCountdown();
  refreshOverview();
  if (saveError) std::rethrow_exception(saveError);
}

int TForm1::minutesToEnd() const { return countdown().minutesToEnd(clock().now()); }

void TForm1::armCountdown() {
  // Ticks the test or the caller drives itself are left alone.
  if (!countdown().EndAt.isValid() || !Timer2->isActive() || !session().ExamRunning) return;
  Timer2->setTimerType(Qt::PreciseTimer);
  if (handIn().SubmitPending) {
    // Time is up: the hand-in follows at once rather than a minute later.
    Timer2->start(kSoonestTimer2Ms);
    return;
  }
  // The next tick comes when the minutes left drop by one: MinutesLeft whole minutes before
  // the end, so that the tick at the end itself is the one that finds the time up.
  const qint64 left = m_services.clock->now().msecsTo(countdown().EndAt);
  const qint64 next = left - static_cast<qint64>(countdown().MinutesLeft) * kMinuteMs;
  Timer2->start(static_cast<int>(std::clamp<qint64>(next, kSoonestTimer2Ms, kLatestTimer2Ms)));
}

}  // namespace exam
