#pragma once
// An administration command's command line: its options and values, read by the command's
// table of valued options and flags, and the readings the commands share.
#include <map>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace examserver {

struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool help = false;
};

// Reads argv[2...] (argv[1] is the command). False, with err saying why, on an unknown option
// or a missing value.
bool ParseArgs(int argc, char** argv, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, Args& args, std::string& err);
std::string Required(const Args& args, const std::string& name);
// The data file of a command that only reads it: a mistyped path must not pass for an empty
// data file (nor leave one behind).
std::string ExistingData(const Args& args);
std::string Optional(const Args& args, const std::string& name, const std::string& def);
// A whole number in [low, high] from an option's text, or invalid_argument naming the option.
long WholeNumber(const std::string& option, const std::string& text, long low, long high);
// One line of standard input; without echo when it is a terminal.
std::string ReadSecretLine(const char* prompt);
PaperEncoding EncodingOption(const Args& args);
std::string ReadWholeFile(const std::string& option, const std::string& path);

}  // namespace examserver
