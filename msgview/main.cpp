// msgview PATH.eml: writes PATH.htm, the question page of a saved MIME message.
#include <iostream>
#include <string>

#include "convert.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: msgview PATH.eml\n";
    return msgview::kBadUsage;
  }
  // One argument is expected; a path with blanks that reached us unquoted comes in pieces.
  std::string argument = argv[1];
  for (int i = 2; i < argc; ++i) argument += std::string(" ") + argv[i];
  const std::filesystem::path path = msgview::ArgumentPath(argument);
  if (path.empty()) {
    std::cerr << "usage: msgview PATH.eml\n";
    return msgview::kBadUsage;
  }
  return msgview::ConvertMessageFile(path, std::cerr);
}
