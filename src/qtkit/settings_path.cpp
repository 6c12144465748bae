#include "qtkit/settings_path.h"

#include "util/paths.h"
#include "util/textfile.h"

#ifndef EXAM_INSTALLED_BINDIR
#define EXAM_INSTALLED_BINDIR "/usr/bin"
#endif
#ifndef EXAM_SYSTEM_SETTINGS
#define EXAM_SYSTEM_SETTINGS "/etc/exam/exam.ini"
#endif

namespace exam {

Text InstalledProgramFolder() {
#ifdef _WIN32
  return Text();
#else
  return EXAM_INSTALLED_BINDIR;
#endif
}

Text SystemSettingsFile() {
#ifdef _WIN32
  return Text();
#else
  return EXAM_SYSTEM_SETTINGS;
#endif
}

Text SettingsFilePath(const Text& exeDir) {
  const Text beside = JoinPath(exeDir, "exam.ini");
  // Only the installed program looks there: a copy elsewhere keeps to its own folder.
  if (!InstalledProgramFolder().empty() && exeDir == InstalledProgramFolder() &&
      !FileExists(beside))
    return SystemSettingsFile();
  return beside;
}

}  // namespace exam
