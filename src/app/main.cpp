// The program entry: one instance per user; a second start restores the first and ends.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/form1.h"
#include "app/guard.h"
#include "app/language.h"
#include "browser/browser_view.h"

#ifndef _WIN32
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // The engine's sandbox cannot run as root; everyone else keeps it.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The views only ever talk to the examination server.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --disable-component-update "
         "--no-first-run --disable-sync",
         0);
#endif
  RegisterBrowserSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  UseChineseLanguage(app);

  TForm1* form = nullptr;
  if (!TForm1::ClaimSingleInstance(&app, [&form] {
        if (form) form->RestoreRequest();
      })) {
    TForm1::SignalRunningInstance();
    return 0;
  }

  std::unique_ptr<TForm1> window;
  try {
    window = std::make_unique<TForm1>(RealServices());
  } catch (const std::exception& e) {
    // Without its window the program has nothing to run; it says why and ends.
    MakeQtDialogs()->error(nullptr, e.what());
    return 0;
  }
  form = window.get();
  RunGuarded(form, [&window] { window->FormCreate(); });
  window->showMaximized();
  app.exec();
  form = nullptr;
  window.reset();
  return 0;
}
