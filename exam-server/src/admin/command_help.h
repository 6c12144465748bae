#pragma once
// What exam-server --help and each command's --help print.
#include <map>
#include <string>

namespace examserver {

extern const char* const kUsage;
extern const std::map<std::string, std::string> kHelp;  // per command

}  // namespace examserver
