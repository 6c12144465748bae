// Saving the answer view into the local answer files and putting it back.
#include <QDateTime>
#include <QLoggingCategory>
#include <exception>
#include <optional>

#include "answers/answer_files.h"
#include "answers/exam_record.h"
#include "answers/file_stamp.h"
#include "answers/this_exam.h"
#include "app/form1.h"
#include "paper/end_time.h"
#include "util/gbk.h"
#include "util/textfile.h"

namespace exam {

Q_LOGGING_CATEGORY(lcAnswers, "exam.answers")

namespace {

// "ErrorAns" is the program's own word for a page number it cannot use.
const Text kErrorAns = "ErrorAns";
const Text kFirstPage = "1";

// The pad's drawing as text. A pad never drawn on is saved as a white drawing of its size.
Text PadDrawing(TForm1& f) {
  f.Imagedraw->canvas();
  Text drawing;
  GraphicToText(f.Imagedraw->picture, 1, drawing);
  f.Imagedraw->update();
  return drawing;
}

// The two-view answer: the body, and behind it the pad's drawing when the page has a pad;
// a drawing that cannot be made leaves the body alone.
Text TwoViewAnswer(TForm1& f) {
  const Text body = UploadPageAnswer(f.WBAns->bodyMarkup());
  if (!f.padOnPage()) return body;
  try {
    return WithPadDrawing(body, PadDrawing(f));
  } catch (const std::exception&) {
    return body;
  }
}

// The single-view answer: the answer element's markup (its own live state when it is a
// form field), or the pad's drawing, which then also stands in the element; nothing when
// the page has no answer element. An error reading the view or making the drawing goes to
// the caller, as in two-view mode: written as an empty answer it would wipe the answer
// saved a minute before.
std::optional<Text> SingleViewAnswer(TForm1& f) {
  Text inner;
  if (!f.WBAns->elementMarkup("answer", inner)) return std::nullopt;
  // A file input in the element: the attachment form, as on a two-view page.
  if (!f.padOnPage()) return UploadPageAnswer(inner);
  const Text drawing = PadDrawing(f);
  if (!f.WBAns->setElementMarkup("answer", drawing)) return std::nullopt;
  return drawing;
}

QDateTime AsDateTime(const Text& stamp) {
  return QDateTime::fromString(QString::fromLatin1(stamp.substr(0, 19).c_str()),
                               QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Text Stamp(const QDateTime& t) {
  const QDate d = t.date();
  const QTime h = t.time();
  return FormatFileTime({d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()});
}

// The moment of the end time nearest to now ("yyyy-mm-dd hh:nn"), so that an examination
// that crosses midnight keeps one end on both sides of it; empty when the countdown keeps to
// no end time either (the paper's one reading of it).
Text EndMoment(const QDateTime& now, const Text& endTime) {
  const std::optional<int> endOfDay = CountdownEndOfDay(endTime);
  if (!endOfDay) return Text();
  const int hour = *endOfDay / 3600;
  const int minute = *endOfDay / 60 % 60;
  QDateTime best;
  for (int day = -1; day <= 1; ++day) {
    const QDateTime t(now.date().addDays(day), QTime(hour, minute));
    if (!best.isValid() || qAbs(now.secsTo(t)) < qAbs(now.secsTo(best))) best = t;
  }
  return Stamp(best).substr(0, 16);
}

// Without a usable end time, the answers saved this long before now count as this examination's.
constexpr int kMinutesCountedWithoutEndTime = 200;

Text Threshold(const QDateTime& now) {
  return Stamp(now.addSecs(-kMinutesCountedWithoutEndTime * 60));
}

}  // namespace

// During the examination the answer folder holds every answer so far. One that went away (a
// network folder lost, the folder renamed) is not made again, empty, behind the candidate's
// back, where a hand-in would then find only the pages saved since: saving fails, and says so,
// until the folder is back.
static void RequireAnswerFolder(const TForm1& f) {
  if (f.session().ExamRunning && !f.WorkDir.empty() && !FolderExists(f.WorkDir))
    throw FileError(GbkFromUtf8("答卷文件夹不见了，答案暂时无法保存，请举手示意监考老师：") +
                    f.WorkDir);
}

Text ThisExamSince(const TForm1& f) {
  const QDateTime now = f.clock().now();
  ExamRecord current;
  current.login = EditText(f.EditLogname);
  current.database = EditText(f.EditDB);
  current.exam = f.session().LoginDept;
  current.end = EndMoment(now, f.EndTime);
  if (!f.session().ExamRunning || current.end.empty() || !IsSafeNamePiece(current.login))
    return Threshold(now);
  const Text path = ExamRecordPath(f.WorkDir, current.login);
  ExamRecord stored;
  bool have = false;
  try {
    have = FileExists(path) && ReadExamRecord(LoadTextFile(path), stored);
  } catch (const FileError&) {
  }
  if (have && SameExamination(stored, current) && AsDateTime(stored.since).isValid()) {
    // A clock set back behind the record: what is saved from now on must still come back.
    const Text threshold = Threshold(now);
    return StampIsCurrent(Stamp(now), stored.since) ? stored.since : threshold;
  }
  // First sight of this examination here. Answers another examination's record names are
  // not ours; without any record they may be this very examination's, saved by a version
  // that kept none: the last 200 minutes count then, as they always did.
  current.since = have ? Stamp(now) : Threshold(now);
  if (have) current.earlier = current.since;
  try {
    RequireAnswerFolder(f);
    SaveTextFile(path, ExamRecordText(current));
    qCInfo(lcAnswers, "answer folder taken for this examination, files since %s count",
           current.since.c_str());
  } catch (const FileError& e) {
    qCWarning(lcAnswers, "cannot write the examination record: %s", e.what());
  }
  return current.since;
}

namespace {
// The record of this examination in the answer folder, when there is one.
bool ThisExamRecord(const TForm1& f, ExamRecord& stored, Text& path) {
  ExamRecord current;
  current.login = EditText(f.EditLogname);
  current.database = EditText(f.EditDB);
  current.exam = f.session().LoginDept;
  current.end = EndMoment(f.clock().now(), f.EndTime);
  if (current.end.empty() || !IsSafeNamePiece(current.login)) return false;
  path = ExamRecordPath(f.WorkDir, current.login);
  try {
    return FileExists(path) && ReadExamRecord(LoadTextFile(path), stored) &&
           SameExamination(stored, current);
  } catch (const FileError&) {
    return false;
  }
}
}  // namespace

Text StoredExtendedEnd(const TForm1& f) {
  ExamRecord stored;
  Text path;
  return ThisExamRecord(f, stored, path) ? stored.extended : Text();
}

bool StoreExtendedEnd(const TForm1& f, const Text& end) {
  ExamRecord stored;
  Text path;
  if (!ThisExamRecord(f, stored, path)) {
    ThisExamSince(f);  // makes the record
    if (!ThisExamRecord(f, stored, path)) return false;
  }
  stored.extended = end;
  try {
    SaveTextFile(path, ExamRecordText(stored));
    return true;
  } catch (const FileError& e) {
    qCWarning(lcAnswers, "cannot keep the extended end time: %s", e.what());
    return false;
  }
}

Text EarlierExaminationBefore(const TForm1& f) {
  if (!f.session().ExamRunning || !IsSafeNamePiece(EditText(f.EditLogname))) return Text();
  ExamRecord stored;
  try {
    const Text path = ExamRecordPath(f.WorkDir, EditText(f.EditLogname));
    if (!FileExists(path) || !ReadExamRecord(LoadTextFile(path), stored)) return Text();
  } catch (const FileError&) {
    return Text();
  }
  ExamRecord current = stored;
  current.login = EditText(f.EditLogname);
  current.database = EditText(f.EditDB);
  current.exam = f.session().LoginDept;
  return SameExamination(stored, current) ? stored.earlier : Text();
}

void TForm1::saveAns() {
  if (page().CurrentQuestionId.empty()) return;
  int32_t number = 0;
  if (!ParseInt(page().CurrentQuestionId, number)) {
    dialogs().message(this, kErrorAns);
    m_page.CurrentQuestionId = kFirstPage;
    return;
  }
  const Text login = EditText(EditLogname);
  const Text path = AnswerFileName(WorkDir, login, page().CurrentQuestionId, false);
  Text answer;
  if (twoViews()) {
    answer = TwoViewAnswer(*this);
  } else if (const std::optional<Text> element = SingleViewAnswer(*this)) {
    answer = *element;
  } else if (FileExists(path)) {
    // A page without an answer element (the text before the first question) holds no
    // answer: it never overwrites one saved under its number.
    return;
  }
  RequireAnswerFolder(*this);
  SaveTextFile(path, answer);
  if (TextPaperMode) {
    // An upload page's text form is that of its attachment form, as it always was.
    Text uploadPath, page;
    const Text form = SplitUploadPage(answer, uploadPath, page)
                          ? answer.substr(0, answer.size() - page.size())
                          : answer;
    const Text text = TextAnswer(form, [this] { return WBAns->bodyText(); });
    SaveTextFile(AnswerFileName(WorkDir, login, m_page.CurrentQuestionId, true), text);
  }
}

bool TForm1::loadAns(const Text& answerPart, Text& savedText) {
  savedText.clear();
  const Text login = EditText(EditLogname);
  const Text number = EditText(EditNo);
  // No file of such a name can stand in the folder.
  if (!IsSafeNamePiece(login) || !IsSafeNamePiece(number)) return false;
  // Asked at every page, so that the record exists before this examination's first answer.
  const Text since = ThisExamSince(*this);
  const Text path = AnswerFileName(WorkDir, login, number, false);
  if (!FileExists(path)) return false;
  // Written before this examination began: left from an earlier one.
  if (!StampIsCurrent(FileMinuteStamp(path), since)) return false;
  const Text text = LoadTextFile(path);
  if (text.empty()) return false;
  savedText = text;
  if (!twoViews()) {
    // The saved answer takes the place of what the page's answer element holds, without
    // the line end the file gave its last line (a textarea would grow by it).
    WBAns->loadHtml(answerPart);
    Text content = text;
    if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0)
      content.resize(content.size() - 2);
    Text chosen, page;
    if (SplitUploadPage(content, chosen, page)) {
      WBAns->setElementMarkup("answer", page);
      if (!chosen.empty()) WBAns->setChosenFile(chosen);
      return true;
    }
    WBAns->setElementMarkup("answer", content);
    return true;
  }
  // A two-view page shows its markup; its drawing goes back onto the pad.
  Text markup = text;
  SplitPadDrawing(text, markup, savedText);
  // An upload page comes back with its fields and with the file chosen, as it was left.
  Text chosen, page;
  if (SplitUploadPage(markup, chosen, page)) {
    WBAns->loadHtml(page.empty() ? answerPart : page);
    if (!chosen.empty()) WBAns->setChosenFile(chosen);
    return true;
  }
  WBAns->loadHtml(markup);
  return true;
}

}  // namespace exam
