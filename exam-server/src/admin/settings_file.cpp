#include "admin/settings_file.h"

#include <fstream>
#include <stdexcept>

namespace examserver {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::map<std::string, std::string> ReadSettingsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("settings file " + path + ": cannot read it");
  std::map<std::string, std::string> settings;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? "" : Trimmed(line.substr(0, eq));
    if (name.empty())
      throw std::invalid_argument("settings file " + path + ", line " + std::to_string(number) +
                                  ": not name = value");
    settings[name] = Trimmed(line.substr(eq + 1));
  }
  return settings;
}

}  // namespace examserver
