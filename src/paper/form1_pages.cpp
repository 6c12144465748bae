// Showing a question page: save the page left, cut the new one, show both parts, restore.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/form1.h"
#include "app/form1_timers.h"
#include "paper/question_page.h"
#include "qtkit/profile.h"
#include "qtkit/qtext.h"
#include "qtkit/settings_path.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/textfile.h"

namespace exam {

Q_LOGGING_CATEGORY(lcPaper, "exam.paper")

namespace {

#ifdef _WIN32
const char* const kConverterName = "msgview.exe";
const char* const kFileScheme = "file:///";
#else
const char* const kConverterName = "msgview";
const char* const kFileScheme = "file://";
#endif

// How long a conversion may take: exam.ini [msgview] timeout, in seconds.
constexpr int kDefaultConverterSeconds = 20;

// The longest time taken for a page to convert, in seconds: a day.
constexpr int64_t kLongestConverterSeconds = 24 * 3600;

int ConverterLimitMs(const TForm1& f) {
  const Text ini = SettingsFilePath(f.ExeDir);
  int32_t seconds = kDefaultConverterSeconds;
  if (FileExists(ini)) {
    const Text value = ReadProfileString(ini, "msgview", "timeout", "");
    if (!ParseInt(value, seconds) || seconds < 1) seconds = kDefaultConverterSeconds;
  }
  return static_cast<int>(std::min<int64_t>(seconds, kLongestConverterSeconds)) * kSecondMs;
}

Text CannotShowPage() {
  return Gbk(
      "<html><body><p style=\"font-size: 16pt; margin: 2em;\">"
      "本题内容无法显示，请举手示意监考老师。</p></body></html>");
}

const char* OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Ended:
      return "ended";
    case RunOutcome::TimedOut:
      return "ran out of time and was stopped";
    case RunOutcome::NotStarted:
      return "could not be started";
  }
  return "";
}

// Puts the box back to the number the page change shows (see ShowPage).
void KeepNumber(TForm1& f, const Text& shownNo) {
  if (EditText(f.EditNo) != shownNo) SetEditText(f.EditNo, shownNo);
}

// Runs the converter on a page's message, the window's events handled meanwhile.
RunOutcome RunConverter(TForm1& f, const Text& converter, const Text& eml) {
  // A converter that never ends must not hold up the examination.
  const int limitMs = ConverterLimitMs(f);
  QElapsedTimer took;
  took.start();
  const RunOutcome outcome = RunWithTimeLimit("\"" + converter + "\" \"" + eml + "\"", 0, limitMs,
                                              [&f] { f.processMessages(); });
  const QString note = QStringLiteral("converter for document %1 %2 after %3 ms (limit %4 ms)")
                           .arg(f.page().DocNo)
                           .arg(QLatin1String(OutcomeText(outcome)))
                           .arg(took.elapsed())
                           .arg(limitMs);
  if (outcome == RunOutcome::Ended)
    qCInfo(lcPaper).noquote() << note;
  else
    qCWarning(lcPaper).noquote() << note;
  return outcome;
}

// A question written as a message: converted once into a page in its folder under WorkDir,
// then shown from there; one whose conversion ran out of time is not converted again.
// False when the converter is missing (the previous page stays).
bool ShowConvertedQuestion(TForm1& f, const Text& questionPart, const Text& shownNo,
                           std::set<Text>& timedOut) {
  const bool waitShown = Shown(f.PanelWait);
  f.PanelWait->setCaption(Gbk("读取试卷 ."));
  f.PanelWait->show();
  CenterPanel(f.PanelWait);
  const Text folder = JoinPath(f.WorkDir, IntText(f.page().DocNo));
  const Text html = JoinPath(folder, IntText(f.page().DocNo) + ".htm");
  bool shown = false;
  if (timedOut.count(html) && !FileExists(html)) {
    f.WB1->loadHtml(CannotShowPage());
    shown = true;
  } else if (!FileExists(html)) {
    const Text converter = JoinPath(f.ExeDir, kConverterName);
    if (!FileExists(converter)) {
      // The previous page stays, with its number: its answers were saved before.
      f.dialogs().message(&f, Gbk("缺少 MSGVIEW.EXE ！"));
      return false;
    }
    const Text eml = WithExtension(html, ".eml");
    // The cache folder lies in WorkDir, which may not have been made yet.
    std::error_code ec;
    std::filesystem::create_directories(NativePath(f.WorkDir), ec);
    SaveTextFile(eml, questionPart);
    const RunOutcome outcome = RunConverter(f, converter, eml);
    KeepNumber(f, shownNo);
    // The page left stayed open to the candidate while the converter ran.
    f.saveAns();
    if (outcome == RunOutcome::TimedOut) {
      timedOut.insert(html);
      f.WB1->loadHtml(CannotShowPage());
      shown = true;
    }
  }
  if (!shown) f.WB1->navigate(kFileScheme + html);
  // Shown for this conversion alone: the page is on its way, the wait is over.
  if (!waitShown) f.PanelWait->hide();
  return true;
}

// The answer part in the answer view, with the answers saved for it; the page becomes the
// current question once it is there.
void ShowAnswerPart(TForm1& f, PageState& page, const Text& answerPart, const Text& shownNo) {
  Text answer = ConvertOptionMarkers(answerPart);
  answer = ReplaceAll(answer, "/#usinghost#/", EditText(f.EditServerIP));
  f.WBAns->setDesignMode(AnswerDesignMode(answer));
  if (TextPos("<!--DrawPad-->", answer) > 0) {
    if (!f.pad().PadPlaced) f.placePad();
    f.keepPadInside();
    f.PanelDraw->show();
  } else
    f.PanelDraw->hide();

  // Loading the answer view lets timers run, and while it changes over it holds the new
  // page under the old number: a save from a tick meanwhile must store nothing (the page
  // left was saved before). A restore that fails has not touched the view yet.
  const Text leftId = page.CurrentQuestionId;
  page.CurrentQuestionId.clear();
  Text saved;
  try {
    if (!f.loadAns(answer, saved)) f.WBAns->loadHtml(answer);
  } catch (...) {
    page.CurrentQuestionId = leftId;
    throw;
  }
  if (f.padOnPage()) TextToImage(saved, f.Imagedraw);
  page.CurrentQuestionId = shownNo;
}

// timedOut: the window's pages whose conversion ran out of time.
void ShowPage(TForm1& f, PageState& page, bool saveFirst, std::set<Text>& timedOut) {
  if (saveFirst) f.saveAns();

  int32_t n = ReadQuestionNumber(EditText(f.EditNo));
  SetEditText(f.EditNo, IntText(n));
  const Paper& paper = f.PaperHtml;
  const PageSearch search = paper.findPage(n);
  n = search.number;
  // The box as this change leaves it; a change asked for meanwhile (from inside a message
  // box or the converter wait) must not alter it, as the answers restored follow the box.
  const Text shownNo = search.pastEnd || search.notFound ? Text("1") : IntText(n);
  if (search.pastEnd) f.dialogs().message(&f, Gbk("已到末尾! 返回第1题!"));
  KeepNumber(f, shownNo);
  if (search.notFound) {
    f.dialogs().message(&f, Gbk("翻题出现错误！"));
    KeepNumber(f, shownNo);
  }

  const bool twoViews = f.twoViews();
  const PageParts parts = paper.cutPage(search.start, twoViews);

  const DocNoReading docNo = paper.docNoOfPage(search.start, twoViews);
  page.DocNo = docNo.number;
  if (!docNo.ok) {
    f.dialogs().message(&f, Gbk("试题定义错误，缺少doc_no !"));
    KeepNumber(f, shownNo);
  }
  AddDocNoEntry(page.DocNoList, n, page.DocNo);

  if (twoViews) {
    if (CharTextPos("Content-Type: multipart/mixed;", parts.questionPart) > 0) {
      if (!ShowConvertedQuestion(f, parts.questionPart, shownNo, timedOut)) return;
    } else if (TextPos("<", parts.questionPart) > 0) {
      f.WB1->loadHtml(parts.questionPart);
    }
  }
  ShowAnswerPart(f, page, parts.answerPart, shownNo);
}

}  // namespace

void TForm1::gotoPage() {
  runPageChange(EditText(EditNo), true);
  progressPageChanged();
}

void TForm1::reshowPage() {
  // The answer view's renderer died: its page comes back from the answer file saved last
  // (or as the paper has it), with nothing saved first, since the dead view has nothing to
  // give and an empty read would be saved over the candidate's answers.
  if (page().CurrentQuestionId.empty()) {
    WBAns->navigate("about:blank");
    return;
  }
  runPageChange(page().CurrentQuestionId, false);
}

void TForm1::runPageChange(const Text& number, bool saveFirst) {
  // The change asked for while another waits (for the converter or a message box) runs when
  // the first has finished, so answers are always saved under the number of the page the
  // answer view shows.
  PageChange& change = m_pageChange;
  if (change.busy) {
    change.pending = true;
    change.pendingNo = number;
    return;
  }
  change.busy = true;
  struct Finish {
    PageChange& change;
    ~Finish() { change = PageChange(); }
  } finish{change};
  if (EditText(EditNo) != number) SetEditText(EditNo, number);
  ShowPage(*this, m_page, saveFirst, m_timedOutPages);
  while (change.pending) {
    change.pending = false;
    SetEditText(EditNo, change.pendingNo);
    ShowPage(*this, m_page, true, m_timedOutPages);
  }
  refreshOverview();
}

}  // namespace exam
