// msgview PATH.eml: writes PATH.htm, the question page of a saved MIME message.
#include <iostream>
#include <string>
#include <vector>

#include "convert.h"

namespace {

int Run(const std::vector<std::string>& utf8Arguments) {
  // One argument is expected; a path with blanks that reached us unquoted comes in pieces.
  std::string argument;
  for (size_t i = 0; i < utf8Arguments.size(); ++i) argument += (i ? " " : "") + utf8Arguments[i];
  const std::filesystem::path path = msgview::ArgumentPath(argument);
  if (path.empty()) {
    std::cerr << "usage: msgview PATH.eml\n";
    return msgview::kBadUsage;
  }
  return msgview::ConvertMessageFile(path, std::cerr);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::u8string text = std::filesystem::path(argv[i]).u8string();
    arguments.emplace_back(text.begin(), text.end());
  }
  return Run(arguments);
}
#else
int main(int argc, char** argv) {
  // Linux paths are UTF-8 bytes already.
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
