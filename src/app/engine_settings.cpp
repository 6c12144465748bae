#include "app/engine_settings.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>
#include <filesystem>

#include "browser/view_profile.h"
#include "qtkit/profile.h"
#include "qtkit/settings_path.h"
#include "util/gbk.h"
#include "util/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace exam {

Text ProgramIniPath() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
#else
  char buffer[PATH_MAX + 1] = {};
  if (readlink("/proc/self/exe", buffer, PATH_MAX) < 0) buffer[0] = 0;
#endif
  return SettingsFilePath(FolderOf(GbkPath(std::filesystem::path(buffer))));
}

ViewRendering RenderingFromProfile(const Text& iniPath) {
  return AsciiLower(ReadProfileString(iniPath, "view", "rendering", "software")) == "opengl"
             ? ViewRendering::OpenGL
             : ViewRendering::Software;
}

void PrepareBrowserEngine(const Text& iniPath) {
#ifndef _WIN32
  // The engine's sandbox cannot run as root; everyone else keeps it.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
#endif
  // The views only ever talk to the examination server, on Windows as anywhere else.
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            QByteArray("--disable-gpu --disable-background-networking --disable-component-update "
                       "--no-first-run --disable-sync "
                       // Examination rooms run old PCs: smaller caches and heaps in every engine
                       // process, and no zygote kept for unsandboxed helpers, which the views
                       // never start.
                       "--enable-low-end-device-mode --no-unsandboxed-zygote "
                       // A page left behind is given back soon after a page change.
                       "--js-flags=--expose-gc-as=") +
                kCollectGarbageName);
  if (RenderingFromProfile(iniPath) == ViewRendering::OpenGL) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  } else {
    // The engine draws its pages without the GPU anyway (--disable-gpu); handing the finished
    // frames to the window without OpenGL keeps the GL driver, and on PCs without one
    // Mesa's software GL, out of the process.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#ifndef _WIN32
    // Not even probed: on X11 the probe alone loads the GL driver (Mesa's software GL and
    // LLVM on a PC without a hardware one).
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
#endif
  }
}

}  // namespace exam
