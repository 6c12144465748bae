#include "admin/commands.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "admin/command_help.h"
#include "admin/settings_file.h"

namespace examserver {
namespace {

struct Command {
  const char* name;
  std::vector<std::string> valued, flags;
  // --database names only the storage (a postgresql:// address): the command has no
  // examination database of its own.
  bool storageDatabaseOnly;
  int (*run)(const Args&);
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"serve",
       {"data", "database", "listen", "port", "static", "body-limit", "connections-per-address",
        "late-after", "body-memory", "upload-dir", "disk-reserve", "progress", "tls-cert",
        "tls-key", "redirect-http", "config"},
       {"quiet"},
       true,
       &Serve},
      {"import-candidates",
       {"data", "database", "encoding", "kdf-iterations"},
       {},
       true,
       &ImportCandidatesCommand},
      {"import-paper", {"data", "database", "exam", "encoding"}, {}, false, &ImportPaperCommand},
      {"check-paper", {"encoding", "key"}, {}, false, &CheckPaperCommand},
      {"import-key", {"data", "database", "exam"}, {}, false, &ImportKeyCommand},
      {"import-marks", {"data", "database"}, {}, true, &ImportMarksCommand},
      {"invigilator-password", {"data", "database"}, {}, true, &InvigilatorPasswordCommand},
      {"reopen", {"data", "database", "user"}, {}, false, &ReopenCommand},
      {"list", {"data", "database"}, {}, false, &ListCommand},
      {"export", {"data", "out", "format", "database"}, {"history"}, false, &ExportCommand},
      {"unlock", {"data", "database", "user"}, {"all"}, false, &UnlockCommand},
      {"lock", {"data", "database", "user"}, {}, false, &LockCommand},
      {"extend", {"data", "database", "user", "minutes", "exam"}, {"all"}, false, &ExtendCommand},
      {"message", {"data", "database", "user"}, {}, false, &MessageCommand},
      {"make-cert", {"host", "ip", "days", "out"}, {"force"}, false, &MakeCertCommand},
      {"missing-batches", {"data", "database"}, {}, true, &MissingBatchesCommand},
  };
  return commands;
}

// The settings file's options, under those of the command line.
bool MergeSettingsFile(const Command& command, Args& args, std::string& err) {
  try {
    for (const auto& [name, value] : ReadSettingsFile(args.options.at("config"))) {
      const bool valued =
          std::find(command.valued.begin(), command.valued.end(), name) != command.valued.end();
      const bool flag =
          std::find(command.flags.begin(), command.flags.end(), name) != command.flags.end();
      if ((!valued && !flag) || name == "config" || name == "database") {
        err = "settings file " + args.options.at("config") + ": unknown setting " + name;
        return false;
      }
      if (args.options.count(name)) continue;
      if (valued) {
        args.options[name] = value;
      } else if (value == "yes" || value == "true" || value == "1") {
        args.options[name] = "1";
      } else if (value != "no" && value != "false" && value != "0") {
        err = "settings file " + args.options.at("config") + ": " + name + " = yes or no";
        return false;
      }
    }
  } catch (const std::invalid_argument& e) {
    err = e.what();
    return false;
  }
  return true;
}

}  // namespace

int RunCommand(const std::string& cmd, int argc, char** argv) {
  const auto& commands = Commands();
  auto command = std::find_if(commands.begin(), commands.end(),
                              [&](const Command& c) { return cmd == c.name; });
  if (command == commands.end()) {
    std::cerr << "exam-server: unknown command '" << cmd << "'\n\n" << kUsage;
    return 2;
  }
  Args args;
  std::string err;
  if (!ParseArgs(argc, argv, command->valued, command->flags, args, err)) {
    std::cerr << "exam-server " << cmd << ": " << err << "\n\n" << kHelp.at(cmd);
    return 2;
  }
  if (args.help) {
    std::cout << kHelp.at(cmd);
    return 0;
  }
  if (args.options.count("config") && !MergeSettingsFile(*command, args, err)) {
    std::cerr << "exam-server " << cmd << ": " << err << "\n";
    return 2;
  }
  if (command->storageDatabaseOnly && args.options.count("database")) {
    std::cerr << "exam-server " << cmd << ": --database here takes a postgresql:// address\n\n"
              << kHelp.at(cmd);
    return 2;
  }
  try {
    return command->run(args);
  } catch (const ImportError& e) {
    std::cerr << "exam-server " << cmd << ": " << e.what() << "\n";
    return 1;
  } catch (const std::invalid_argument& e) {
    std::cerr << "exam-server " << cmd << ": " << e.what() << "\n\n" << kHelp.at(cmd);
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "exam-server " << cmd << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace examserver
