// Test main for everything that needs a QApplication: the offscreen platform, the
// engine's sandbox off only when running as root, Chromium kept off the network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>

#include "browser/browser_view.h"
#include "engine_environment.h"

using namespace exam;

int main(int argc, char** argv) {
  SetTestEngineEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  RegisterBrowserSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
