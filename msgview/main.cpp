// msgview PATH.eml: writes PATH.htm, the question page of a saved MIME message.
#include <iostream>
#include <string>
#include <vector>

#include "exam_version.h"
#include "message_file.h"

namespace {

const char kUsage[] =
    "usage: msgview PATH.eml\n"
    "       msgview --help | --version\n"
    "\n"
    "Writes PATH.htm beside PATH.eml: the HTML page of the saved MIME message, its parts\n"
    "(pictures, attachments) in the same folder. The examination client starts it for the\n"
    "MIME questions of a paper. Exit status 0 when the page was written.\n";

int Run(const std::vector<std::string>& utf8Arguments) {
  // Only these exact words are options; a file of that name is given with its folder (./--help).
  if (utf8Arguments.size() == 1 && (utf8Arguments[0] == "--help" || utf8Arguments[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (utf8Arguments.size() == 1 && utf8Arguments[0] == "--version") {
    std::cout << "msgview " << EXAM_VERSION << "\n";
    return 0;
  }
  // One argument is expected; a path with blanks that reached us unquoted comes in pieces.
  std::string argument;
  for (size_t i = 0; i < utf8Arguments.size(); ++i) argument += (i ? " " : "") + utf8Arguments[i];
  const std::filesystem::path path = msgview::ArgumentPath(argument);
  if (path.empty()) {
    std::cerr << kUsage;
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
