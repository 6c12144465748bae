// What the server's replies bring for the room: a new end time and the invigilator's
// messages; and the start of the progress posts.
#include "answers/exam_record.h"
#include "answers/this_exam.h"
#include "app/form1.h"
#include "app/room_notes_panel.h"
#include "paper/end_time.h"
#include "qtkit/qtext.h"
#include "request/room_notes.h"
#include "submit/progress_poster.h"
#include "submit/submit_log.h"
#include "submit/texts.h"
#include "util/gbk.h"

namespace exam {

namespace {

QString Q(const Text& gbk) { return QString::fromStdString(Utf8FromGbk(gbk)); }

// Minutes from one "HH:MM" to another, the shorter way round midnight.
bool MinutesFromTo(const Text& from, const Text& to, int& minutes) {
  int h0 = 0, m0 = 0, h1 = 0, m1 = 0;
  if (!ReadEndClock(from, h0, m0) || !ReadEndClock(to, h1, m1)) return false;
  minutes = (h1 * 60 + m1) - (h0 * 60 + m0);
  if (minutes > 720) minutes -= 1440;
  if (minutes < -720) minutes += 1440;
  return true;
}

// The status line's end time ("结束时间：" and the time) moved to the new one.
Text WithEnd(const Text& caption, const Text& oldEnd, const Text& newEnd) {
  const Text head = Gbk("  结束时间：");
  const int at = TextPos(head + oldEnd, caption);
  if (at == 0) return caption;
  return caption.substr(0, static_cast<size_t>(at) - 1) + head + newEnd +
         caption.substr(static_cast<size_t>(at) - 1 + head.size() + oldEnd.size());
}

}  // namespace

void TForm1::startRoom(const RoomNotes& fromPaper) {
  // Extra time given before a restart holds until the server says otherwise.
  const Text kept = StoredExtendedEnd(*this);
  if (fromPaper.end.empty() && !kept.empty()) applyExtendedEnd(kept);
  applyRoomNotes(fromPaper);
  if (ProgressSeconds > 0 && !m_progress)
    m_progress = std::make_shared<ProgressPoster>(*this, ProgressSeconds);
}

void TForm1::progressPageChanged() {
  if (m_progress) m_progress->pageChanged();
}

void TForm1::applyRoomNotes(const RoomNotes& notes) {
  if (!notes.end.empty()) applyExtendedEnd(notes.end);
  for (const RoomMessage& m : notes.messages) {
    if (!m_shownMessages.insert(m.id).second) continue;
    qCInfo(lcSubmit).nospace() << "message " << m.id << " from the invigilator, given at "
                               << Q(m.at) << ": " << Q(m.text);
    PanelRoomNotes->add(m.at, m.text);
  }
}

void TForm1::applyExtendedEnd(const Text& end) {
  const Text current = countdown().ExtendedEnd.empty() ? EndTime : countdown().ExtendedEnd;
  int minutes = 0;
  if (end == current || !MinutesFromTo(current, end, minutes)) return;
  m_countdown.ExtendedEnd = end;
  m_countdown.moveEnd(minutes);
  Text caption = WithEnd(Panel2->caption(), current, end);
  // A minutes-left caption follows the new end at once rather than at the next tick.
  const int minutesLeft = countdown().MinutesLeft;
  if (TextPos(submit_texts::MinutesLeftHead(), caption) == 1 && minutesLeft >= 0) {
    caption =
        submit_texts::MinutesLeftHead() + IntText(minutesLeft) + submit_texts::MinutesLeftTail();
  }
  Panel2->setCaption(caption);
  armCountdown();
  StoreExtendedEnd(*this, end);
  const Text said = Gbk("监考老师已将你的结束时间延长至 ") + end + Gbk("。");
  qCInfo(lcSubmit).nospace() << "end time moved from " << Q(current) << " to " << Q(end) << " ("
                             << minutes << " minutes), " << countdown().MinutesLeft
                             << " minutes left";
  PanelRoomNotes->add(Text(clock().now().toString(QStringLiteral("HH:mm:ss")).toStdString()), said);
}

}  // namespace exam
