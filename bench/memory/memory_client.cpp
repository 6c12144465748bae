// The client as memory_bench measures it: the real window, started the way exam starts (the same
// engine switches and rendering, read from the exam.ini it is given), logged in through the
// login button and moved on with the next button. At each checkpoint it prints a line and waits
// for one on its standard input, so that the measuring process looks at a client at rest.
//
//   memory_client EXEDIR SERVER USER PASSWORD PAGES
//
// EXEDIR stands for the program's folder (exam.ini is read there); the documents folder is
// $HOME/Documents. Lines printed: "view NAME PID" (the renderer each view holds, 0: none)
// before each "checkpoint NAME", "login MS", "pages MEDIAN_MS P95_MS", "error TEXT".
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/engine_settings.h"
#include "app/form1.h"
#include "app/guard.h"
#include "app/language.h"
#include "browser/webengine_view.h"
#include "malloc_report.h"
#include "util/gbk.h"
#include "util/paths.h"

using namespace exam;

namespace {

class PrintingDialogs : public Dialogs {
 public:
  void message(QWidget*, const Text& text) override {
    std::printf("error message box: %s\n", Utf8FromGbk(text).c_str());
  }
  bool confirm(QWidget*, const Text&) override { return false; }
  void error(QWidget*, const Text& text) override {
    std::printf("error error box: %s\n", Utf8FromGbk(text).c_str());
  }
};

// Lets the engine finish what it does after a step (pictures, layout, collection).
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Which engine process each view holds now ("view NAME PID"; 0: none), so that the bench can
// name the renderers.
void PrintRenderers(TForm1& form) {
  const std::pair<const char*, BrowserView*> views[] = {
      {"WB1", form.WB1}, {"WBAns", form.WBAns}, {"WBUser", form.WBUser}, {"wbhttp", form.wbhttp}};
  for (const auto& [name, view] : views) {
    auto* engine = dynamic_cast<WebEngineBrowserView*>(view);
    std::printf("view %s %lld\n", name,
                engine && engine->page()
                    ? static_cast<long long>(engine->page()->renderProcessPid())
                    : 0LL);
  }
}

void Checkpoint(TForm1& form, const char* name) {
  Settle(std::getenv("MEMORY_SETTLE_MS") ? std::atoi(std::getenv("MEMORY_SETTLE_MS")) : 1500);
  PrintRenderers(form);
  ReportMalloc("client", name);
  std::printf("checkpoint %s\n", name);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: memory_client EXEDIR SERVER USER PASSWORD PAGES\n");
    return 2;
  }
  const Text exeDir = GbkFromUtf8(argv[1]);
  PrepareBrowserEngine(JoinPath(exeDir, "exam.ini"));
  RegisterBrowserSchemes();
  QApplication app(argc, argv);
  UseChineseLanguage(app);

  FormServices services = RealServices();
  services.dialogs = std::make_shared<PrintingDialogs>();
  services.exeDir = exeDir;
  TForm1 form(std::move(services));
  RunGuarded(&form, [&form] { form.FormCreate(); });
  form.showMaximized();
  Checkpoint(form, "login-screen");

  SetEditText(form.EditServerIP, GbkFromUtf8(argv[2]));
  SetEditText(form.EditLogname, GbkFromUtf8(argv[3]));
  SetEditText(form.EditPwd, GbkFromUtf8(argv[4]));
  QElapsedTimer timer;
  timer.start();
  RunGuarded(&form, [&form] { form.ButtonLoginClick(); });
  const double loginMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (TextPos(GbkFromUtf8("第1题"), form.WB1->bodyText()) == 0) {
    std::printf("error question 1 is not shown after the login\n");
    return 1;
  }
  std::printf("login %.1f\n", loginMs);
  Checkpoint(form, "paper-shown");

  const int pages = std::atoi(argv[5]);
  if (pages > 0) {
    std::vector<double> ms;
    for (int i = 0; i < pages; ++i) {
      timer.start();
      RunGuarded(&form, [&form] { form.BitBtn2Click(); });
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const Text expected = GbkFromUtf8("第") + IntText(pages + 1) + GbkFromUtf8("题");
    if (TextPos(expected, form.WB1->bodyText()) == 0) {
      std::printf("error question %d is not shown after %d pages\n", pages + 1, pages);
      return 1;
    }
    std::printf("pages %.1f %.1f\n", Percentile(ms, 0.5), Percentile(ms, 0.95));
    Checkpoint(form, "after-pages");
  }
  // The examination runs: the window would refuse to close.
  form.AllowClose = true;
  return 0;
}
