// Figures of the road from login to answering, on the real engine:
//  - a page change (save, cut, show, restore) on a 200-question paper of about 2 MB,
//    median and p95 over 200 changes;
//  - the login click to the first question shown, against exam-server on 127.0.0.1.
// Usage: login_bench [BIN_DIR]   (BIN_DIR holds exam-server and msgview; default: beside this)
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/form1.h"
#include "form_state.h"
#include "util/gbk.h"
#include "util/paths.h"

#ifndef EXAM_SOURCE_DIR
#define EXAM_SOURCE_DIR "."
#endif

using namespace exam;

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

class CountingDialogs : public Dialogs {
 public:
  void message(QWidget*, const Text&) override { ++messages; }
  bool confirm(QWidget*, const Text&) override { return false; }
  void error(QWidget*, const Text& text) override {
    ++errors;
    std::fprintf(stderr, "error box: %s\n", Utf8FromGbk(text).c_str());
  }
  int messages = 0;
  int errors = 0;
};

std::unique_ptr<TForm1> MakeForm(const QTemporaryDir& dir,
                                 std::shared_ptr<CountingDialogs> dialogs) {
  QDir(dir.path()).mkpath("Documents");
  QDir(dir.path()).mkpath("bin");
  FormServices s = RealServices();
  s.dialogs = dialogs;
  const Text docs = GbkFromUtf8((dir.path() + "/Documents").toStdString());
  s.documentsFolder = [docs](Text& folder) {
    folder = docs;
    return true;
  };
  s.exeDir = GbkFromUtf8((dir.path() + "/bin").toStdString());
  s.localAddress = [] { return Text("127.0.0.1"); };
  s.terminate = [] {};
  auto form = std::make_unique<TForm1>(std::move(s));
  form->resize(1200, 900);
  form->FormCreate();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get()))
    std::fprintf(stderr, "the window was not exposed\n");
  form->FormShow();
  return form;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// 200 two-view questions of about 10 KB each: text, a few options, a text field.
Text BigPaper() {
  const Text filler = G("<p>这是一段用来占位的题目说明文字，模拟较长的题干和材料。</p>");
  Text p = "<html><body><!--endtime 11:30-->";
  for (int i = 1; i <= 200; ++i) {
    p += "<!--NewQuestion ID=" + std::to_string(i) + " doc_no=" + std::to_string(5000 + i) +
         "--><h3>" + G("第") + std::to_string(i) + G("题") + "</h3>";
    while (p.size() < static_cast<size_t>(i) * 10000 - 1500) p += filler;
    p += G("※※※※※※") + "<p>" + G("请选择：") + "</p>" +
         G("◎A 选项一<br>◎B 选项二<br>◎C 选项三<br>◎D 选项四<br>") +
         "\r\n<p><input type=text name=t size=40></p>";
  }
  return p + "</body></html>";
}

void BenchPageChanges() {
  QTemporaryDir dir;
  auto dialogs = std::make_shared<CountingDialogs>();
  auto form = MakeForm(dir, dialogs);
  TForm1& f = *form;
  SetEditText(f.EditLogname, "bench");
  SessionOf(f).ExamRunning = true;
  f.PaperHtml = BigPaper();
  SetEditText(f.EditNo, "1");
  PageOf(f).CurrentQuestionId.clear();
  f.gotoPage();
  // A first round leaves an answer file for every page, so that every measured change restores one.
  for (int i = 0; i < 200; ++i) f.BitBtn2Click();
  std::vector<double> ms;
  QElapsedTimer t;
  for (int i = 0; i < 200; ++i) {
    t.start();
    f.BitBtn2Click();
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf(
      "page change, %zu-byte paper of 200 questions, 200 changes: median %.1f ms, p95 %.1f ms, max "
      "%.1f ms"
      " (messages %d, errors %d)\n",
      f.PaperHtml.size(), Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 1.0),
      dialogs->messages, dialogs->errors);
}

bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BenchLogin(const QString& binDir) {
  const QString server = binDir + "/exam-server";
  if (!QFile::exists(server)) {
    std::printf("login: %s is missing, not measured\n", server.toUtf8().constData());
    return;
  }
  QTemporaryDir data;
  const QString db = data.filePath("exam.sqlite");
  const QString demo = QStringLiteral(EXAM_SOURCE_DIR "/demo");
  if (!Run(server,
           {"import-candidates", "--data", db, "--encoding", "gbk", demo + "/candidates.csv"}) ||
      !Run(server, {"import-paper", "--data", db, "--database", "zododi", "--exam", "101",
                    demo + "/papers/101-main.htm"})) {
    std::printf("login: the demo data could not be imported, not measured\n");
    return;
  }
  QProcess serve;
  serve.start(server,
              {"serve", "--data", db, "--port", "0", "--quiet", "--static", demo + "/static"});
  QByteArray out;
  (void)QTest::qWaitFor([&] { return (out += serve.readAllStandardOutput()).contains('\n'); },
                        10000);
  const QRegularExpressionMatch m =
      QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString(out));
  if (!m.hasMatch()) {
    std::printf("login: the server did not start, not measured\n");
    return;
  }
  const Text host = "127.0.0.1:" + m.captured(1).toStdString();

  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    QTemporaryDir dir;
    auto dialogs = std::make_shared<CountingDialogs>();
    auto form = MakeForm(dir, dialogs);
    TForm1& f = *form;
    SetEditText(f.EditServerIP, host);
    SetEditText(f.EditLogname, "demo01");
    SetEditText(f.EditPwd, "pass01");
    QElapsedTimer t;
    t.start();
    f.ButtonLoginClick();
    // The question view holds the first question once the click returns.
    const bool shown = TextPos(G("第1题"), f.WB1->bodyText()) > 0;
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (!shown || f.Panelloginmsg->caption() != "loginsuccess")
      std::printf("login %d did not show question 1\n", i);
  }
  std::printf(
      "login click to first question shown (demo paper 101, 5 logins): median %.0f ms, max %.0f "
      "ms, first %.0f ms\n",
      Percentile(ms, 0.5), Percentile(ms, 1.0), ms.front());
  serve.terminate();
  serve.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --no-first-run", 0);
  RegisterBrowserSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const QString binDir =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath();
  BenchPageChanges();
  BenchLogin(binDir);
  return 0;
}
