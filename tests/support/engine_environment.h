#pragma once
// The environment the engine runs in under test, set before the QApplication: the offscreen
// platform unless another is asked for, the engine's sandbox off only when running as root,
// Chromium kept off the network.
#include <unistd.h>

#include <cstdlib>

namespace exam {

inline void SetTestEngineEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --disable-component-update "
         "--no-first-run --disable-sync",
         0);
}

}  // namespace exam
