// The program entry: one instance per user; a second start restores the first and ends.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/engine_settings.h"
#include "app/form1.h"
#include "app/guard.h"
#include "app/language.h"
#include "browser/browser_view.h"

int main(int argc, char** argv) {
  PrepareBrowserEngine(ProgramIniPath());
  RegisterBrowserSchemes();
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
