#pragma once
// How the HTML engine is started: Chromium's switches and the way the views reach the screen.
// Both must be settled before the QApplication exists.
#include "util/text.h"

namespace exam {

// exam.ini beside the running program, found without Qt.
Text ProgramIniPath();

// How the views reach the screen: exam.ini's "rendering" in section "view", "software" (the
// default: any PC draws it) or "opengl" (through the PC's GL driver).
enum class ViewRendering { Software, OpenGL };
ViewRendering RenderingFromProfile(const Text& iniPath);

// Before the QApplication: the engine's switches and the views' rendering.
void PrepareBrowserEngine(const Text& iniPath);

}  // namespace exam
