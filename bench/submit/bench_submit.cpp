// Hand-in time: from the candidate's Yes to "考试结束！" for a 200-question paper with about
// 3 KB per answer, on the real engine against exam-server on 127.0.0.1. Prints the batches
// sent, the seconds taken and what the server stored. Then a paper of many pages (20,000 by
// default) answered on every page and handed in after a restart (no document number in
// memory, all taken from the paper): the seconds from the Yes to the first post, and to the end.
//
//   bench_submit [questions] [bytes per answer] [runs] [pages of the large paper, 0: none]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/form1.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

using namespace exam;

namespace {

using Clock = std::chrono::steady_clock;

// The hidden view, noting when the first answer form goes to the server.
class TimedView : public BrowserView {
 public:
  explicit TimedView(std::unique_ptr<BrowserView> inner) : m_inner(std::move(inner)) {
    m_inner->onDocumentComplete = [this](const Text& url) {
      if (onDocumentComplete) onDocumentComplete(url);
    };
  }
  QWidget* widget() override { return m_inner->widget(); }
  void navigate(const Text& url) override { m_inner->navigate(url); }
  void loadHtml(const Text& html) override {
    if (!firstPost && html.find("document.f1.submit()") != Text::npos) firstPost = Clock::now();
    m_inner->loadHtml(html);
  }
  Text rootMarkup() override { return m_inner->rootMarkup(); }
  Text bodyText() override { return m_inner->bodyText(); }
  Text rootText() override { return m_inner->rootText(); }
  Text bodyMarkup() override { return m_inner->bodyMarkup(); }
  void setBodyMarkup(const Text& markup) override { m_inner->setBodyMarkup(markup); }
  bool elementMarkup(const Text& id, Text& markup) override {
    return m_inner->elementMarkup(id, markup);
  }
  bool setElementMarkup(const Text& id, const Text& markup) override {
    return m_inner->setElementMarkup(id, markup);
  }
  void setDesignMode(bool on) override { m_inner->setDesignMode(on); }
  bool designMode() const override { return m_inner->designMode(); }

  std::optional<Clock::time_point> firstPost;

 private:
  std::unique_ptr<BrowserView> m_inner;
};

class BenchDialogs : public Dialogs {
 public:
  void message(QWidget*, const Text& text) override {
    if (text == submit_texts::ExamOver() && !ended) {
      seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
      ended = true;
    }
  }
  bool confirm(QWidget*, const Text&) override {
    timer.start();
    yes = Clock::now();
    return true;
  }
  void error(QWidget*, const Text& text) override {
    std::fprintf(stderr, "error box: %s\n", Utf8FromGbk(text).c_str());
  }

  QElapsedTimer timer;
  Clock::time_point yes;
  bool ended = false;
  double seconds = 0;
};

// A paper of n two-view pages, each with its document number and a text field.
Text LargePaper(int n) {
  Text p = "<html><head><!--endtime 23:59--></head><body>";
  for (int i = 1; i <= n; ++i)
    p += "<!--NewQuestion ID=" + IntText(i) + " doc_no=" + IntText(100000 + i) + "--><p>" +
         GbkFromUtf8("第") + IntText(i) + GbkFromUtf8("题：请作答。</p>※※※※※※") +
         "<p><input type=text name=a" + IntText(i) + "></p>\r\n";
  return p + "</body></html>";
}

// An answer of about size bytes: the kind of HTML a typed answer page serialises to.
Text AnswerText(int n, int size) {
  const Text line =
      GbkFromUtf8("<P>第") + IntText(n) +
      GbkFromUtf8("题的答案：考生在这里写下了一段文字，含 ASCII text & <B>标记</B>。</P>");
  Text text;
  while (static_cast<int>(text.size() + line.size() + 2) <= size) text += line + "\r\n";
  return text;
}

bool Run(const QString& exe, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(exe), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
    return false;
  }
  if (out) *out = p.readAllStandardOutput();
  return true;
}

// A window logged in as bench01 against the server at address, its documents folder docs,
// ready for the hand-in; terminated counts the ends it asks for.
std::unique_ptr<TForm1> LoggedInForm(ViewFactory makeView, std::shared_ptr<Dialogs> dialogs,
                                     const QString& docs, const QByteArray& address,
                                     int& terminated) {
  QDir().mkpath(docs);
  FormServices s;
  s.makeView = std::move(makeView);
  s.dialogs = std::move(dialogs);
  s.clock = MakeSystemClock();
  s.localAddress = [] { return Text("127.0.0.1"); };
  const Text docsText = GbkFromUtf8(docs.toStdString());
  s.documentsFolder = [docsText](Text& folder) {
    folder = docsText;
    return true;
  };
  s.exeDir = docsText;
  s.terminate = [&terminated] { ++terminated; };
  auto form = std::make_unique<TForm1>(std::move(s));
  form->FormCreate();
  form->resize(1024, 768);
  form->show();
  SetEditText(form->EditServerIP, "http://" + address.toStdString());
  SetEditText(form->EditLogname, "bench01");
  SetEditText(form->EditPwd, "pass01");
  SetEditText(form->EditDB, "zododi");
  form->LoginDept = "201";
  form->ExamRunning = true;
  form->AllowClose = false;
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --disable-component-update", 0);
  const int questions = argc > 1 ? std::atoi(argv[1]) : 200;
  const int answerBytes = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
  const int pages = argc > 4 ? std::atoi(argv[4]) : 20000;
  RegisterBrowserSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  const QString server = QCoreApplication::applicationDirPath() + "/exam-server";
  QTemporaryDir dir;
  const QString data = dir.filePath("exam.db");
  {
    QFile csv(dir.filePath("candidates.csv"));
    csv.open(QIODevice::WriteOnly);
    csv.write("user,password,name,department,database\nbench01,pass01,Bench,201,zododi\n");
  }
  if (!Run(server, {"import-candidates", "--data", data, dir.filePath("candidates.csv")})) return 1;
  QProcess serve;
  serve.start(server, {"serve", "--data", data, "--port", "0", "--quiet"});
  if (!serve.waitForReadyRead(20000)) {
    std::fprintf(stderr, "exam-server did not start\n");
    return 1;
  }
  const QByteArray first = serve.readLine().trimmed();  // listening on 127.0.0.1:PORT
  const QByteArray address = first.mid(first.lastIndexOf(' ') + 1);

  std::printf("questions %d, answer bytes about %d, server %s\n", questions, answerBytes,
              address.constData());
  for (int run = 1; run <= runs; ++run) {
    auto dialogs = std::make_shared<BenchDialogs>();
    int terminated = 0;
    auto form =
        LoggedInForm([](const char*, QWidget* parent) { return MakeWebEngineView(parent); },
                     dialogs, dir.filePath("docs" + QString::number(run)), address, terminated);
    Text docNos;
    long long total = 0;
    for (int n = 1; n <= questions; ++n) {
      docNos += "docno" + IntText(n) + "=" + IntText(10000 + n) + ",";
      const Text text = AnswerText(n, answerBytes);
      SaveTextFile(AnswerFilePath(form->WorkDir, "bench01", n, false), text);
      total += static_cast<long long>(text.size());
    }
    form->DocNoList = docNos;

    // The batches the attempt will send, cut the same way without sending.
    BatchSource source;
    source.workDir = form->WorkDir;
    source.fields = RecordFields{"bench01", docNos, "201"};
    source.questions = QuestionsToProbe(form->PaperHtml);
    int batches = 0;
    SendAnswerBatches(source, [&](const Text&) {
      ++batches;
      return true;
    });

    form->BitSubmitClick();

    QByteArray exported;
    Run(server,
        {"export", "--data", data, "--out", dir.filePath("export" + QString::number(run)),
         "--format", "json"},
        &exported);
    std::printf(
        "run %d: %d answers, %lld answer bytes, %d batches sent, %s in %.3f s; server: %s\n", run,
        questions, total, batches, dialogs->ended && terminated == 1 ? "ended" : "NOT ENDED",
        dialogs->seconds, exported.trimmed().constData());
    form.reset();
  }
  if (pages > 0) {
    auto dialogs = std::make_shared<BenchDialogs>();
    TimedView* hidden = nullptr;
    int terminated = 0;
    auto form = LoggedInForm(
        [&hidden](const char* name, QWidget* parent) -> std::unique_ptr<BrowserView> {
          if (std::string(name) != "wbhttp") return MakeWebEngineView(parent);
          auto view = std::make_unique<TimedView>(MakeWebEngineView(parent));
          hidden = view.get();
          return view;
        },
        dialogs, dir.filePath("docs-large"), address, terminated);
    form->PaperHtml = LargePaper(pages);
    // Started again after a crash: every page answered, none shown since.
    form->DocNoList.clear();
    for (int n = 1; n <= pages; ++n)
      SaveTextFile(AnswerFilePath(form->WorkDir, "bench01", n, false),
                   "<P>answer " + IntText(n) + "</P>\r\n");
    form->BitSubmitClick();
    const double firstSeconds =
        hidden && hidden->firstPost
            ? std::chrono::duration<double>(*hidden->firstPost - dialogs->yes).count()
            : -1;
    std::printf(
        "large paper: %d pages, every one answered, document numbers from the paper: first post "
        "%.3f s after the Yes (target under 2 s), %s in %.3f s\n",
        pages, firstSeconds, dialogs->ended && terminated == 1 ? "ended" : "NOT ENDED",
        dialogs->seconds);
    form.reset();
  }
  serve.terminate();
  serve.waitForFinished(5000);
  return 0;
}
