#include "admin/command_line.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "store/store.h"

namespace examserver {

bool ParseArgs(int argc, char** argv, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, Args& args, std::string& err) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      args.help = true;
    } else if (a.rfind("--", 0) == 0) {
      std::string name = a.substr(2), value;
      bool inlineValue = false;
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
      bool isValued = std::find(valued.begin(), valued.end(), name) != valued.end();
      bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
      if (isValued) {
        if (!inlineValue) {
          if (i + 1 >= argc) {
            err = "--" + name + " needs a value";
            return false;
          }
          value = argv[++i];
        }
        // --database postgresql://... names the storage, like --data; any other --database
        // value is the examination database of the command.
        if (name == "database" && IsPostgresLocation(value)) {
          if (args.options.count("data") && args.options["data"] != value) {
            err = "give the storage once: --data or --database postgresql://...";
            return false;
          }
          name = "data";
        } else if (name == "data" && args.options.count("data") &&
                   IsPostgresLocation(args.options["data"]) && args.options["data"] != value) {
          err = "give the storage once: --data or --database postgresql://...";
          return false;
        }
        args.options[name] = value;
      } else if (isFlag && !inlineValue) {
        args.options[name] = "1";
      } else {
        err = "unknown option " + a;
        return false;
      }
    } else {
      args.positional.push_back(a);
    }
  }
  return true;
}

std::string Required(const Args& args, const std::string& name) {
  auto it = args.options.find(name);
  if (it == args.options.end() || it->second.empty())
    throw std::invalid_argument(name == "data"
                                    ? "--data FILE (or --database postgresql://...) is required"
                                    : "--" + name + " is required");
  return it->second;
}

std::string ExistingData(const Args& args) {
  std::string data = Required(args, "data");
  if (IsPostgresLocation(data)) return data;  // a mistyped database fails to connect
  std::error_code ec;
  if (!std::filesystem::exists(data, ec))
    throw std::runtime_error("data file " + data + ": no such file");
  return data;
}

std::string Optional(const Args& args, const std::string& name, const std::string& def) {
  auto it = args.options.find(name);
  return it == args.options.end() ? def : it->second;
}

long WholeNumber(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno == ERANGE || v < low || v > high)
    throw std::invalid_argument("--" + option + ": not a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high) + ": " + text);
  return v;
}

std::string ReadSecretLine(const char* prompt) {
  bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::cerr << prompt << std::flush;
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
  }
  if (!got) throw std::runtime_error("no password on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

PaperEncoding EncodingOption(const Args& args) {
  std::string enc = Optional(args, "encoding", "gbk");
  if (enc == "gbk" || enc == "GBK") return PaperEncoding::Gbk;
  if (enc == "utf-8" || enc == "utf8" || enc == "UTF-8") return PaperEncoding::Utf8;
  throw std::invalid_argument("--encoding: gbk or utf-8, not " + enc);
}

std::string ReadWholeFile(const std::string& option, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument(option + ": cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace examserver
