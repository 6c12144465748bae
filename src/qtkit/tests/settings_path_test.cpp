// Which exam.ini the program reads: its own folder's, or for the installed program the
// system's.
#include "qtkit/settings_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/paths.h"

namespace exam {
namespace {

TEST(SettingsPath, BesideTheProgramWinsAndOnlyTheInstalledProgramLooksElsewhere) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "exam-settings-path-test";
  std::filesystem::create_directories(dir);
  const Text folder = dir.string();
  // A portable copy: its own folder, whether the file is there yet or not.
  EXPECT_EQ(SettingsFilePath(folder), JoinPath(folder, "exam.ini"));
  std::ofstream(dir / "exam.ini") << "[server]\r\n";
  EXPECT_EQ(SettingsFilePath(folder), JoinPath(folder, "exam.ini"));
  std::filesystem::remove_all(dir);
  // The installed program, with nothing beside it.
  const Text installed = InstalledProgramFolder();
  if (!installed.empty() && !std::filesystem::exists(installed + "/exam.ini")) {
    EXPECT_EQ(SettingsFilePath(installed), SystemSettingsFile());
    EXPECT_NE(SystemSettingsFile(), JoinPath(installed, "exam.ini"));
  }
}

}  // namespace
}  // namespace exam
