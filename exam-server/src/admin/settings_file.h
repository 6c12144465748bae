#pragma once
// The settings file of a server run as a service: "name = value" lines naming serve's own
// options (listen, port, data, tls-cert, ...), '#' comments and blank lines skipped.
#include <map>
#include <string>

namespace examserver {

// Throws std::invalid_argument naming the file and line of a line that is not a setting.
std::map<std::string, std::string> ReadSettingsFile(const std::string& path);

}  // namespace examserver
