// The program entry: one instance per user; a second start restores the first and ends.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "app/engine_settings.h"
#include "app/exam_log.h"
#include "app/form1.h"
#include "app/guard.h"
#include "app/language.h"
#include "browser/browser_view.h"
#include "exam_version.h"
#include "util/gbk.h"
#include "util/paths.h"

using namespace exam;

namespace {

const char kUsage[] =
    "usage: exam [--help] [--version]\n"
    "\n"
    "The examination client. The candidate logs in, answers the paper and hands it in.\n"
    "Settings: exam.ini beside the program (the installed program without one there:\n"
    "/etc/exam/exam.ini), section [server], keys ip (the server's address; https://...\n"
    "for an encrypted room), db (the database), fingerprint (sha256:..., the server's\n"
    "pinned certificate) or ca (a file of the room's certificate authority); section\n"
    "[view], key rendering (software, the default, or opengl). Answers are kept in the documents "
    "folder's \"temp\"\n"
    "folder until they are handed in; the log is exam.log in the documents folder (or\n"
    "beside exam.ini when the documents folder cannot be written).\n"
    "\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n";

// --help and --version answer and end before any window; every other argument is Qt's.
bool AnsweredCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("exam %s\n", EXAM_VERSION);
      return true;
    }
  }
  return false;
}

QString QtPath(const Text& gbkPath) { return QString::fromStdString(Utf8FromGbk(gbkPath)); }

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredCommandLine(argc, argv)) return 0;
  // From here on Qt's messages and the engine's go to the log, not the terminal.
  examlog::Install();
  PrepareBrowserEngine(ProgramIniPath());
  RegisterBrowserSchemes();
  QApplication app(argc, argv);
  UseChineseLanguage(app);

  TForm1* form = nullptr;
  if (!TForm1::claimSingleInstance(&app, [&form] {
        if (form) form->RestoreRequest();
      })) {
    TForm1::signalRunningInstance();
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
  // Beside the answer folder; when that cannot be written, beside exam.ini.
  const Text documents =
      window->WorkDir.empty() ? window->GetSpecialFolder(5) : FolderOf(window->WorkDir);
  examlog::Open({QtPath(documents), QtPath(window->ExeDir)});
  qCInfo(lcExamApp).noquote() << "start: exam" << EXAM_VERSION << "pid"
                              << QCoreApplication::applicationPid() << "program folder"
                              << QtPath(window->ExeDir) << "answer folder"
                              << QtPath(window->WorkDir);
  window->showMaximized();
  const int code = app.exec();
  qCInfo(lcExamApp).noquote() << "end: exit" << code;
  form = nullptr;
  window.reset();
  return 0;
}
