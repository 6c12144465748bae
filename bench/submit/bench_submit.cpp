// Hand-in time: from the candidate's Yes to "考试结束！" for a 200-question paper with about
// 3 KB per answer, on the real engine against exam-server on 127.0.0.1. Prints the batches
// sent, the seconds taken and what the server stored, twice a run: with the box answered at
// once, and after half a second (the hidden view's renderer, started when the box asks, is
// then ready before the clock starts). Then a paper of many pages (20,000 by
// default) answered on every page and handed in after a restart (no document number in
// memory, all taken from the paper): the seconds from the Yes to the first post, and to the end.
// Beside each run, the floor: the same batches posted by a bare engine view (bare_post.h), and
// the steps of each batch through the client's hidden view, from the hand-in's log.
//
//   bench_submit [questions] [bytes per answer] [runs] [pages of the large paper, 0: none]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "bare_post.h"
#include "form_state.h"
#include "qtkit/local_wait.h"
#include "server/login_page.h"
#include "submit/form_page.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

using namespace exam;

namespace {

using Clock = std::chrono::steady_clock;

// The hand-in log's lines on each post through the hidden view, as the client wrote them.
std::vector<std::string> g_postLines;
QtMessageHandler g_previousHandler = nullptr;

void KeepPostLines(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && std::string(context.category) == "exam.submit") {
    if (message.contains(QLatin1String("refused")))
      std::fprintf(stderr, "%s\n", qPrintable(message));
    if (message.startsWith(QLatin1String("hidden post")))
      g_postLines.push_back(message.toStdString());
    return;
  }
  if (g_previousHandler) g_previousHandler(type, context, message);
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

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
  void loadHtmlOnSite(const Text& html, const Text& siteUrl) override {
    if (!firstPost && html.find("document.f1.submit()") != Text::npos) firstPost = Clock::now();
    m_inner->loadHtmlOnSite(html, siteUrl);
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
    // The end box opens with "考试结束！"; a receipt line may follow it.
    if (text.substr(0, submit_texts::ExamOver().size()) == submit_texts::ExamOver() && !ended) {
      seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
      ended = true;
    }
  }
  // The box is answered after thinkMs, the window's events flowing meanwhile as under a modal
  // box; the clock starts at the Yes.
  bool confirm(QWidget*, const Text&) override {
    if (thinkMs > 0) LocalWait().run(thinkMs);
    timer.start();
    yes = Clock::now();
    return true;
  }
  void error(QWidget*, const Text& text) override {
    std::fprintf(stderr, "error box: %s\n", Utf8FromGbk(text).c_str());
  }

  int thinkMs = 0;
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

// Per step of the posts' log lines ("hidden post ...: step 1.2 ms, step 0.4 ms, ..."), the
// median time; and the median of each post's whole time.
std::string StepMedians(const std::vector<std::string>& lines, double* batchMs) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> steps;
  std::vector<double> totals;
  for (const std::string& line : lines) {
    size_t pos = line.find(": ");
    if (pos == std::string::npos) continue;
    double total = 0;
    for (pos += 2; pos < line.size();) {
      size_t end = line.find(", ", pos);
      if (end == std::string::npos) end = line.size();
      const std::string piece = line.substr(pos, end - pos);  // "name 1.2 ms"
      const size_t figure = piece.rfind(' ', piece.size() - 4);
      if (figure != std::string::npos) {
        const std::string name = piece.substr(0, figure);
        const double ms = std::atof(piece.c_str() + figure + 1);
        if (!steps.count(name)) order.push_back(name);
        steps[name].push_back(ms);
        total += ms;
      }
      pos = end + 2;
    }
    totals.push_back(total);
  }
  std::string out;
  for (const std::string& name : order) {
    char figure[64];
    std::snprintf(figure, sizeof figure, " %.1f ms", Median(steps[name]));
    out += (out.empty() ? "" : ", ") + name + figure;
  }
  if (batchMs) *batchMs = Median(totals);
  return out;
}

// The answer files of user in workDir for questions 1..n, and their document numbers.
Text WriteAnswers(const Text& workDir, const Text& user, int questions, int answerBytes,
                  long long* total) {
  Text docNos;
  for (int n = 1; n <= questions; ++n) {
    docNos += "docno" + IntText(n) + "=" + IntText(10000 + n) + ",";
    const Text text = AnswerText(n, answerBytes);
    SaveTextFile(AnswerFilePath(workDir, user, n, false), text);
    if (total) *total += static_cast<long long>(text.size());
  }
  return docNos;
}

// The batches the hand-in of user's answers in workDir sends, cut as the client cuts them.
std::vector<Text> Batches(const Text& workDir, const Text& user, const Text& docNos,
                          const Text& paper) {
  BatchSource source;
  source.workDir = workDir;
  source.fields = RecordFields{user, docNos, "201"};
  source.questions = QuestionsToProbe(paper);
  std::vector<Text> batches;
  SendAnswerBatches(source, [&](const Text& batch) {
    batches.push_back(batch);
    return true;
  });
  return batches;
}

// The floor: the same batches (as another candidate) posted by the bare engine view; the median
// ms.
double FloorMs(BarePost& bare, const std::vector<Text>& batches, const QByteArray& address,
               const Account& account, int* accepted) {
  std::vector<double> times;
  for (const Text& batch : batches) {
    const Text page = AnswerFormPage("http://" + address.toStdString() + submit_texts::InputQuery(),
                                     ClosedBatch(batch), account, LoadTextFile);
    QString reply;
    times.push_back(
        bare.postMs(QByteArray(page.data(), static_cast<qsizetype>(page.size())), &reply));
    if (reply.contains(QStringLiteral("完成！"))) ++*accepted;
  }
  return Median(times);
}

// The hidden view, noting when the first answer form goes to the server.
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

// Each hand-in is a candidate of its own ("hand" + k), and so is each floor ("floor" + k): the
// server stores every batch, where a candidate handing in again would be refused, and the
// same answers again would be taken as a repeat.
// Seven characters, as "bench01" had: the records, and so the batches, are cut as before.
Text HandUser(int k) { return "hand" + Text(k < 10 ? "00" : k < 100 ? "0" : "") + IntText(k); }
Text FloorUser(int k) { return "floor" + Text(k < 10 ? "0" : "") + IntText(k); }
Text PasswordOf(const Text& user) { return "pw-" + user; }

// A window logged in as user against the server at address, its documents folder docs,
// ready for the hand-in; terminated counts the ends it asks for.
std::unique_ptr<TForm1> LoggedInForm(ViewFactory makeView, std::shared_ptr<Dialogs> dialogs,
                                     const QString& docs, const QByteArray& address,
                                     const Text& user, int& terminated) {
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
  SetEditText(form->EditLogname, user);
  SetEditText(form->EditPwd, PasswordOf(user));
  SetEditText(form->EditDB, "zododi");
  SessionOf(*form).LoginDept = "201";
  SessionOf(*form).ExamRunning = true;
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
    Text rows = "user,password,name,department,database\n";
    for (int k = 0; k <= 2 * runs; ++k)
      for (const Text& user : {HandUser(k), FloorUser(k)})
        rows += user + "," + PasswordOf(user) + ",Bench,201,zododi\n";
    csv.write(rows.data(), static_cast<qint64>(rows.size()));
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
  g_previousHandler = qInstallMessageHandler(KeepPostLines);
  BarePost bare;
  // Every candidate logs in first, as in the room: the server then knows the password the
  // batches carry, and checks it at the hand-in without deriving it again.
  for (int k = 0; k <= 2 * runs; ++k)
    for (const Text& user : {HandUser(k), FloorUser(k)}) {
      const Text page =
          LoginPage("http://" + address.toStdString(), user, PasswordOf(user), "zododi");
      if (bare.postMs(QByteArray(page.data(), static_cast<qsizetype>(page.size())), nullptr,
                      QStringLiteral("/login")) < 0)
        std::fprintf(stderr, "login of %s: no reply\n", user.c_str());
    }
  // Each run hands in twice: the box answered at once, so that the hidden view's renderer
  // starts inside the clock; and answered after a candidate's half second, in which the
  // renderer the box's question starts is ready before the Yes that starts the clock.
  std::vector<double> atOnce, afterThought;
  for (int handIn = 0; handIn < 2 * runs; ++handIn) {
    const int run = handIn / 2 + 1;
    const int thinkMs = handIn % 2 ? 500 : 0;
    auto dialogs = std::make_shared<BenchDialogs>();
    dialogs->thinkMs = thinkMs;
    int terminated = 0;
    auto form = LoggedInForm([](const char*, QWidget* parent) { return MakeWebEngineView(parent); },
                             dialogs, dir.filePath("docs" + QString::number(handIn)), address,
                             HandUser(handIn), terminated);
    long long total = 0;
    const Text docNos =
        WriteAnswers(form->WorkDir, HandUser(handIn), questions, answerBytes, &total);
    PageOf(*form).DocNoList = docNos;

    // The batches the attempt will send, cut the same way without sending.
    const int batches =
        static_cast<int>(Batches(form->WorkDir, HandUser(handIn), docNos, form->PaperHtml).size());

    g_postLines.clear();
    form->BitSubmitClick();
    for (const std::string& line : g_postLines) std::printf("  %s\n", line.c_str());
    double batchMs = 0;
    const std::string medians = StepMedians(g_postLines, &batchMs);

    // The floor in the same run: the same batches, as another candidate, through a bare view.
    const Text floorDir =
        GbkFromUtf8(dir.filePath("floor" + QString::number(handIn)).toStdString());
    const Text floorUser = FloorUser(handIn);
    const Text floorDocNos = WriteAnswers(floorDir, floorUser, questions, answerBytes, nullptr);
    int accepted = 0;
    const std::vector<Text> floorBatches =
        Batches(floorDir, floorUser, floorDocNos, form->PaperHtml);
    const double floorMs = FloorMs(bare, floorBatches, address,
                                   Account{"zododi", floorUser, PasswordOf(floorUser)}, &accepted);
    std::printf(
        "  floor: the same %zu batches through a bare engine view: median %.1f ms a batch "
        "(%d accepted); the client's: median %.1f ms a batch, %.2f x the floor (%s)\n",
        floorBatches.size(), floorMs, accepted, batchMs, batchMs / floorMs, medians.c_str());

    QByteArray exported;
    Run(server,
        {"export", "--data", data, "--out", dir.filePath("export" + QString::number(handIn)),
         "--format", "json"},
        &exported);
    std::printf(
        "run %d, box answered %s: %d answers, %lld answer bytes, %d batches sent, %s in %.3f s "
        "from the Yes; server: %s\n",
        run, thinkMs ? "after 0.5 s" : "at once", questions, total, batches,
        dialogs->ended && terminated == 1 ? "ended" : "NOT ENDED", dialogs->seconds,
        exported.trimmed().constData());
    (thinkMs ? afterThought : atOnce).push_back(dialogs->seconds);
    form.reset();
  }
  if (runs > 0)
    std::printf(
        "whole hand-in, median of %d: %.3f s with the box answered at once (the renderer's start "
        "inside the clock), %.3f s with the box answered after 0.5 s (started while it asked)\n",
        runs, Median(atOnce), Median(afterThought));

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
        dialogs, dir.filePath("docs-large"), address, HandUser(2 * runs), terminated);
    form->PaperHtml = LargePaper(pages);
    g_postLines.clear();
    // Started again after a crash: every page answered, none shown since.
    PageOf(*form).DocNoList.clear();
    for (int n = 1; n <= pages; ++n)
      SaveTextFile(AnswerFilePath(form->WorkDir, HandUser(2 * runs), n, false),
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
    double batchMs = 0;
    const std::string medians = StepMedians(g_postLines, &batchMs);
    std::printf("  %zu posts through the hidden view, median %.1f ms a batch (%s)\n",
                g_postLines.size(), batchMs, medians.c_str());
    // The floor for the same kind of batch: the large paper's first few, as another candidate.
    const Text floorUser = FloorUser(2 * runs);
    const Text floorDir = GbkFromUtf8(dir.filePath("floor-large").toStdString());
    for (int n = 1; n <= pages; ++n)
      SaveTextFile(AnswerFilePath(floorDir, floorUser, n, false),
                   "<P>answer " + IntText(n) + "</P>\r\n");
    std::vector<Text> floorBatches = Batches(floorDir, floorUser, Text(), form->PaperHtml);
    if (floorBatches.size() > 5) floorBatches.resize(5);
    int accepted = 0;
    const double floorMs = FloorMs(bare, floorBatches, address,
                                   Account{"zododi", floorUser, PasswordOf(floorUser)}, &accepted);
    std::printf(
        "  floor: %zu of these batches through a bare engine view: median %.1f ms a batch "
        "(%d accepted); the client's batch is %.2f x the floor\n",
        floorBatches.size(), floorMs, accepted, batchMs / floorMs);
    form.reset();
  }
  serve.terminate();
  serve.waitForFinished(5000);
  return 0;
}
