// Hand-in time: from the candidate's Yes to "考试结束！" for a 200-question paper with about
// 3 KB per answer, on the real engine against exam-server on 127.0.0.1. Prints the batches
// sent, the seconds taken and what the server stored.
//
//   bench_submit [questions] [bytes per answer] [runs]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/form1.h"
#include "submit/records.h"
#include "submit/texts.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace {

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
    return true;
  }
  void error(QWidget*, const Text& text) override {
    std::fprintf(stderr, "error box: %s\n", Utf8FromGbk(text).c_str());
  }

  QElapsedTimer timer;
  bool ended = false;
  double seconds = 0;
};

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

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --disable-component-update", 0);
  const int questions = argc > 1 ? std::atoi(argv[1]) : 200;
  const int answerBytes = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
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
    const QString docs = dir.filePath("docs" + QString::number(run));
    QDir().mkpath(docs);
    FormServices s;
    s.makeView = [](const char*, QWidget* parent) { return MakeWebEngineView(parent); };
    s.dialogs = dialogs;
    s.clock = MakeSystemClock();
    s.localAddress = [] { return Text("127.0.0.1"); };
    const Text docsText = GbkFromUtf8(docs.toStdString());
    s.documentsFolder = [docsText](Text& folder) {
      folder = docsText;
      return true;
    };
    s.exeDir = docsText;
    int terminated = 0;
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
  serve.terminate();
  serve.waitForFinished(5000);
  return 0;
}
