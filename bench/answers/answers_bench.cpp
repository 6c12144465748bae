// Times saveAns plus loadAns of a 100 KB answer page on the real engine, and GraphicToText
// plus TextToImage of a full pad; prints the medians.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/form1.h"
#include "browser/browser_view.h"
#include "form_state.h"
#include "util/gbk.h"

using namespace exam;

namespace {

class QuietDialogs : public Dialogs {
 public:
  void message(QWidget*, const Text& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool confirm(QWidget*, const Text&) override { return false; }
  void error(QWidget*, const Text& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// About 100 KB of questions with options and fields, some of them answered.
Text AnswerPage(size_t bytes) {
  const Text para = GbkFromUtf8("<p>题目说明，请选择正确的答案。");
  Text page;
  for (int n = 1; page.size() < bytes; ++n) {
    const Text c = "c" + IntText(n);
    page += para + IntText(n) + " <input type=radio name=" + c + " value=A" +
            (n % 3 == 0 ? " checked" : "") + ">A <input type=radio name=" + c +
            " value=B>B <input type=checkbox name=" + c + " value=C>C <input name=t" + IntText(n) +
            " value=\"typed text " + IntText(n) + "\"></p>\n";
  }
  return page;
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
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

  QTemporaryDir dir;
  QDir(dir.path()).mkpath("Documents");
  const Text documents = GbkFromUtf8((dir.path() + "/Documents").toStdString());
  FormServices s;
  s.makeView = [](const char*, QWidget* parent) { return MakeWebEngineView(parent); };
  s.dialogs = std::make_shared<QuietDialogs>();
  s.clock = std::make_shared<SystemClock>();
  s.localAddress = [] { return Text("127.0.0.1"); };
  s.documentsFolder = [documents](Text& folder) {
    folder = documents;
    return true;
  };
  s.exeDir = GbkFromUtf8(dir.path().toStdString());
  s.terminate = [] {};
  TForm1 form(std::move(s));
  form.FormCreate();
  form.resize(1024, 768);
  form.show();
  form.PanelLogin->hide();
  QApplication::processEvents();
  SetEditText(form.EditLogname, "b01");
  SetEditText(form.EditNo, "1");
  PageOf(form).CurrentQuestionId = "1";

  // ---- saveAns + loadAns, two-view, 100 KB ----
  form.Splitter1->show();
  const Text page = AnswerPage(100 * 1024);
  form.WBAns->loadHtml(page);
  std::vector<double> saves, loads, both;
  Text saved;
  for (int i = 0; i < iterations; ++i) {
    QElapsedTimer t;
    t.start();
    form.saveAns();
    const double save = Ms(t);
    t.restart();
    if (!form.loadAns(page, saved)) {
      std::fprintf(stderr, "loadAns found no file\n");
      return 1;
    }
    const double load = Ms(t);
    saves.push_back(save);
    loads.push_back(load);
    both.push_back(save + load);
  }
  std::printf("answer page %zu bytes, saved file %zu bytes, %d runs\n", page.size(), saved.size(),
              iterations);
  std::printf(
      "  saveAns + loadAns (two-view, real engine): median %.2f ms (saveAns %.2f ms, loadAns %.2f "
      "ms)\n",
      Median(both), Median(saves), Median(loads));

  // ---- GraphicToText + TextToImage of a full pad ----
  form.PanelDraw->show();
  QApplication::processEvents();
  Image* pad = form.Imagedraw;
  std::mt19937 rng(5);
  pad->clear();
  pad->penColor = Qt::black;
  pad->penWidth = 2;
  for (int k = 0; k < 200; ++k) {
    pad->moveTo(static_cast<int>(rng() % pad->width()), static_cast<int>(rng() % pad->height()));
    pad->lineTo(static_cast<int>(rng() % pad->width()), static_cast<int>(rng() % pad->height()));
  }
  std::vector<double> toText, toImage, round;
  Text text;
  const int padRuns = iterations * 5;
  for (int i = 0; i < padRuns; ++i) {
    QElapsedTimer t;
    t.start();
    GraphicToText(pad->picture, 1, text);
    const double a = Ms(t);
    t.restart();
    TextToImage(text, pad);
    const double b = Ms(t);
    toText.push_back(a);
    toImage.push_back(b);
    round.push_back(a + b);
  }
  std::printf("pad %d x %d, text %zu bytes, %d runs\n", pad->width(), pad->height(), text.size(),
              padRuns);
  std::printf(
      "  GraphicToText + TextToImage: median %.3f ms (GraphicToText %.3f ms, TextToImage %.3f "
      "ms)\n",
      Median(round), Median(toText), Median(toImage));
  return 0;
}
