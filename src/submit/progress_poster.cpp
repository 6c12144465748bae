#include "submit/progress_poster.h"

#include "answers/file_stamp.h"
#include "answers/this_exam.h"
#include "app/form1.h"
#include "request/results.h"
#include "request/room_notes.h"
#include "submit/multipart.h"
#include "submit/submit_log.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/textfile.h"

namespace exam {

namespace {

QString Q(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }

// What the hand-in would send now (its answer files and record fields).
BatchSource ProgressSource(const TForm1& f) {
  BatchSource source;
  source.workDir = f.WorkDir;
  source.questions = QuestionsToProbe(f.PaperHtml);
  std::vector<int> ours;
  const Text since = ThisExamSince(f);
  for (const int n : source.questions) {
    const Text path = AnswerFilePath(f.WorkDir, EditText(f.EditLogname), n, f.TextPaperMode);
    if (!FileExists(path)) continue;
    // Only this examination's files: another's left in the folder is not sent.
    if (StampIsCurrent(FileMinuteStamp(path), since)) ours.push_back(n);
  }
  source.questions = ours;
  source.fields =
      RecordFields{EditText(f.EditLogname),
                   CompletedDocNoList(f.page().DocNoList, f.PaperHtml, f.twoViews(), ours),
                   f.session().LoginDept};
  source.textPaperMode = f.TextPaperMode;
  return source;
}

}  // namespace

ProgressPoster::ProgressPoster(TForm1& form, int seconds) : m_form(form), m_seconds(seconds) {
  m_post.deadlineMs = std::max(5, std::min(seconds, 60)) * 1000;
  m_post.userAgent = form.IdHTTP1.userAgent;
  m_post.accept = form.IdHTTP1.accept;
  m_interval.setInterval(seconds * 1000);
  QObject::connect(&m_interval, &QTimer::timeout, [this] { post(true); });
  m_interval.start();
  // While a post is under way only: a look at its sockets every 20 ms, which never waits.
  m_pump.setInterval(20);
  QObject::connect(&m_pump, &QTimer::timeout, [this] { pump(); });
  qCInfo(lcSubmit) << "progress posts every" << seconds << "s";
}

void ProgressPoster::pageChanged() {
  if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_seconds * 1000LL) return;
  post();
}

void ProgressPoster::post(bool keepAlive) {
  const HoldTimer hold(m_longestHoldNs);
  TForm1& f = m_form;
  if (!f.session().ExamRunning || f.handIn().Submitting || m_post.running()) return;
  ProgressBatch batch;
  try {
    batch = ChangedAnswers(ProgressSource(f), m_sent, keepAlive);
  } catch (const std::exception& e) {
    qCWarning(lcSubmit).nospace() << "progress post not built: " << Q(e.what());
    return;
  }
  m_sinceLast.start();
  if (batch.batch.empty()) return;
  const Account account{EditText(f.EditDB), EditText(f.EditLogname), EditText(f.EditPwd)};
  try {
    const Text url = EditText(f.EditServerIP) + submit_texts::InputQuery();
    m_post.start(SubText(url, 1, 4) == "http" ? url : "http://" + url,
                 AnswerParts(batch.batch, account, LoadTextFile));
  } catch (const std::exception& e) {
    qCWarning(lcSubmit).nospace() << "progress post not sent: " << Q(e.what());
    return;
  }
  m_inFlight = batch.included;
  m_more = batch.more;
  qCInfo(lcSubmit).nospace() << "progress post of " << batch.included.size() << " answers, "
                             << batch.batch.size() << " bytes of records";
  m_pump.start();
}

void ProgressPoster::pump() {
  const HoldTimer hold(m_longestHoldNs);
  if (m_post.poll() == AsyncPost::State::Running) return;
  m_pump.stop();
  finished();
  m_form.wakeWaits();  // a hand-in waiting for this post goes on now
}

void ProgressPoster::finished() {
  if (m_post.state() == AsyncPost::State::Failed) {
    qCWarning(lcSubmit).nospace() << "progress post failed: " << Q(m_post.error())
                                  << "; the next one sends it again";
    return;
  }
  const Text result = HttpReplyResult(m_post.body());
  if (result != "ok") {
    qCWarning(lcSubmit).nospace() << "progress post refused: " << Q(result.substr(0, 300));
    return;
  }
  for (const auto& [n, digest] : m_inFlight) m_sent[n] = digest;
  ++m_posts;
  qCInfo(lcSubmit).nospace() << "progress post accepted (" << m_inFlight.size() << " answers)";
  m_form.applyRoomNotes(ReadRoomNotes(m_post.body()));
  // The answers the batch limit left out follow at once rather than an interval later.
  if (m_more) QTimer::singleShot(0, &m_interval, [this] { post(); });
}

void ProgressPoster::settleBeforeHandIn() {
  if (!m_post.running()) return;
  qCInfo(lcSubmit) << "hand-in waits for the progress post under way";
  m_form.pause(settleMs, [this] { return !m_post.running(); });
  if (m_post.running()) {
    m_post.cancel();
    m_pump.stop();
    qCWarning(lcSubmit) << "progress post dropped for the hand-in";
  }
}

}  // namespace exam
