#pragma once
// Where exam.ini is: beside the program (the portable layout: a folder copied to each
// workstation or a share), which wins whenever it is there; for the program installed from
// its package, which has no folder of its own, the system's settings folder
// (/etc/exam/exam.ini).
#include "util/text.h"

namespace exam {

Text SettingsFilePath(const Text& exeDir);
// The installed program's folder and its settings file (empty on Windows, which has only the
// portable layout).
Text InstalledProgramFolder();
Text SystemSettingsFile();

}  // namespace exam
