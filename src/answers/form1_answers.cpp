// Saving the answer view into the local answer files and putting it back.
#include <QDateTime>
#include <exception>

#include "answers/answer_files.h"
#include "answers/file_stamp.h"
#include "app/form1.h"
#include "util/textfile.h"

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
  const Text body = AttachmentForm(f.WBAns->bodyMarkup());
  if (!Shown(f.PanelDraw)) return body;
  try {
    return WithPadDrawing(body, PadDrawing(f));
  } catch (const std::exception&) {
    return body;
  }
}

// The single-view answer: the answer element's markup (its own live state when it is a
// form field), or the pad's drawing, which then also stands in the element; empty when the
// page has no answer element. An error reading the view or making the drawing goes to the
// caller, as in two-view mode: written as an empty answer it would wipe the answer saved a
// minute before.
Text SingleViewAnswer(TForm1& f) {
  Text inner;
  if (!f.WBAns->elementMarkup("answer", inner)) return Text();
  if (!Shown(f.PanelDraw)) return inner;
  const Text drawing = PadDrawing(f);
  if (!f.WBAns->setElementMarkup("answer", drawing)) return Text();
  return drawing;
}

Text Threshold(const QDateTime& now) {
  const QDateTime t = now.addSecs(-200 * 60);
  const QDate d = t.date();
  const QTime h = t.time();
  return FormatFileTime({d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()});
}

}  // namespace

void TForm1::saveAns() {
  if (CurrentQuestionId.empty()) return;
  int32_t number = 0;
  if (!ParseInt(CurrentQuestionId, number)) {
    dialogs().message(this, kErrorAns);
    CurrentQuestionId = kFirstPage;
    return;
  }
  const Text login = EditText(EditLogname);
  const Text answer = Shown(Splitter1) ? TwoViewAnswer(*this) : SingleViewAnswer(*this);
  SaveTextFile(AnswerFileName(WorkDir, login, CurrentQuestionId, false), answer);
  if (TextPaperMode) {
    const Text text = TextAnswer(answer, [this] { return WBAns->bodyText(); });
    SaveTextFile(AnswerFileName(WorkDir, login, CurrentQuestionId, true), text);
  }
}

bool TForm1::loadAns(const Text& answerPart, Text& savedText) {
  savedText.clear();
  const Text login = EditText(EditLogname);
  const Text number = EditText(EditNo);
  // No file of such a name can stand in the folder.
  if (!IsSafeNamePiece(login) || !IsSafeNamePiece(number)) return false;
  const Text path = AnswerFileName(WorkDir, login, number, false);
  if (!FileExists(path)) return false;
  // Older than 200 minutes, counted in whole minutes: left from an earlier examination.
  if (!StampIsCurrent(FileMinuteStamp(path), Threshold(clock().now()))) return false;
  const Text text = LoadTextFile(path);
  if (text.empty()) return false;
  savedText = text;
  if (!Shown(Splitter1)) {
    // The saved answer takes the place of what the page's answer element holds, without
    // the line end the file gave its last line (a textarea would grow by it).
    WBAns->loadHtml(answerPart);
    Text content = text;
    if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0)
      content.resize(content.size() - 2);
    WBAns->setElementMarkup("answer", content);
    return true;
  }
  // A two-view page shows its markup; its drawing goes back onto the pad.
  Text markup;
  if (SplitPadDrawing(text, markup, savedText)) {
    WBAns->loadHtml(markup);
  } else {
    WBAns->loadHtml(text);
  }
  return true;
}
