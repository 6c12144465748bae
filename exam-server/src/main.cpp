// exam-server: the reference examination server and its administration commands (admin/).
#include <iostream>
#include <string>

#include "admin/command_help.h"
#include "admin/commands.h"
#include "exam_version.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << examserver::kUsage;
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << examserver::kUsage;
    return 0;
  }
  if (cmd == "--version") {
    std::cout << "exam-server " << EXAM_VERSION << "\n";
    return 0;
  }
  return examserver::RunCommand(cmd, argc, argv);
}
