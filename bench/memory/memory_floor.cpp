// The floor memory_bench measures the client against: a program with one HTML view and
// nothing else, started the way exam starts (the same engine switches and rendering, read from
// the exam.ini it is given), showing one short page maximised. It speaks memory_client's
// protocol: "checkpoint floor", then it waits for a line on its standard input.
//
//   memory_floor EXEDIR
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/engine_settings.h"
#include "browser/webengine_view.h"
#include "malloc_report.h"
#include "util/gbk.h"
#include "util/paths.h"

using namespace exam;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: memory_floor EXEDIR\n");
    return 2;
  }
  PrepareBrowserEngine(JoinPath(GbkFromUtf8(argv[1]), "exam.ini"));
  RegisterBrowserSchemes();
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  WebEngineBrowserView view(&window);
  layout->addWidget(view.widget());
  // A size of its own, as the client's window has: a window of no size is never mapped, and
  // its view would draw nothing.
  window.resize(800, 600);
  window.showMaximized();
  view.loadHtml("<html><body><p>" + GbkFromUtf8("第1题：请作答。") + "</p></body></html>");
  if (view.bodyText() != GbkFromUtf8("第1题：请作答。")) {
    std::printf("error the page is not shown\n");
    return 1;
  }
  QEventLoop loop;
  QTimer::singleShot(
      std::getenv("MEMORY_SETTLE_MS") ? std::atoi(std::getenv("MEMORY_SETTLE_MS")) : 1500, &loop,
      &QEventLoop::quit);
  loop.exec();
  if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
    std::printf("error the window is not on the screen\n");
    return 1;
  }
  ReportMalloc("floor", "floor");
  std::printf("checkpoint floor\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
