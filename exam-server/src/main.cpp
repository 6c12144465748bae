// exam-server: the reference examination server and its administration commands.
#include <algorithm>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "admin.h"
#include "password.h"
#include "server.h"
#include "store.h"

using namespace examserver;

namespace {

const char* kUsage =
    "usage: exam-server COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  serve              run the examination server\n"
    "  import-candidates  import candidates from a CSV file\n"
    "  import-paper       import the paper of an examination\n"
    "  list               list candidates, their papers and answer counts\n"
    "  export             export the stored answers\n"
    "\n"
    "'exam-server COMMAND --help' describes each command.\n";

const std::map<std::string, std::string> kHelp = {
    {"serve",
     "usage: exam-server serve --data FILE [--listen ADDR] [--port N] [--static DIR]\n"
     "                         [--body-limit MIB] [--quiet]\n"
     "\n"
     "Serves login (/cgi-bin/login), the candidate page and the paper (/cgi-bin/loadhtml/...),\n"
     "answer input (/cgi-bin/input) and, with --static, the files under DIR at plain root\n"
     "paths (e.g. /images/x.png), for the pictures the papers reference.\n"
     "\n"
     "  --data FILE    SQLite data file (created when missing)\n"
     "  --listen ADDR  IPv4 address to listen on (default 127.0.0.1)\n"
     "  --port N       port (default 8080; 0 picks a free port)\n"
     "  --static DIR   folder of static files\n"
     "  --body-limit MIB  largest request body taken, in MiB (default 64; the client's\n"
     "                 exam.ini [server] bodylimit must not be larger, in bytes)\n"
     "  --quiet        no request log on stderr\n"
     "\n"
     "The first line on stdout is 'listening on ADDR:PORT'. Ctrl+C or SIGTERM stops the server.\n"
     "Request bodies over the body limit or of more than 10000 form fields are refused.\n"},
    {"import-candidates",
     "usage: exam-server import-candidates --data FILE [--encoding utf-8|gbk] CSV\n"
     "\n"
     "CSV lines: user,password,name,department,database (an optional header line with\n"
     "these names, '#' comment lines and blank lines are skipped; fields may be quoted).\n"
     "The file is UTF-8 (default; a BOM is allowed) or, with --encoding gbk, GBK.\n"
     "The department is the examination whose paper the candidate gets.\n"
     "User, password, department and database may not contain blanks or any of\n"
     "\" & ' < > , + / \\ % ; = ? # ; a name may not contain \" & < > , +. Name, password and\n"
     "department together must fit in 103 GBK bytes (the login banner's limit).\n"
     "An existing candidate (same database and user) is replaced. The whole file is\n"
     "imported in one transaction: one bad line imports nothing and names that line.\n"
     "Passwords are stored as salted PBKDF2-HMAC-SHA256 hashes.\n"
     "\n"
     "  --kdf-iterations N  PBKDF2 iterations (default 100000)\n"},
    {"import-paper",
     "usage: exam-server import-paper --data FILE --database DB --exam DEPARTMENT PAPER\n"
     "\n"
     "Stores the paper file (GBK HTML, at least 1000 bytes, with \"<!--NewQuestion\" markers)\n"
     "byte for byte as the paper of the examination DEPARTMENT in database DB, replacing\n"
     "an earlier one.\n"},
    {"list",
     "usage: exam-server list --data FILE [--database DB]\n"
     "\n"
     "Lists the candidates (tab-separated): database, user, name, department, whether a\n"
     "paper is imported for the department, and the number of questions answered.\n"},
    {"export",
     "usage: exam-server export --data FILE --out DIR [--format csv|json] [--history]\n"
     "                          [--database DB]\n"
     "\n"
     "Writes the newest answer of every candidate and document number (with --history:\n"
     "every answer ever received) to DIR/answers.csv (UTF-8, the default) or\n"
     "DIR/answers.json, and each attached file to DIR/attachments/.\n"
     "Kinds: text (answer posted through the browser form), path (a client-side path text\n"
     "posted as c2/txt, stored as received), file (an attachment).\n"},
};

struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool help = false;
};

bool Parse(int argc, char** argv, const std::vector<std::string>& valued,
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
    throw std::invalid_argument("--" + name + " is required");
  return it->second;
}

// The data file of a command that only reads it: a mistyped path must not pass for an empty
// data file (nor leave one behind).
std::string ExistingData(const Args& args) {
  std::string data = Required(args, "data");
  std::error_code ec;
  if (!std::filesystem::exists(data, ec))
    throw std::runtime_error("data file " + data + ": no such file");
  return data;
}

std::string Optional(const Args& args, const std::string& name, const std::string& def) {
  auto it = args.options.find(name);
  return it == args.options.end() ? def : it->second;
}

// Each connection takes a descriptor: lift the soft limit (often 1024) towards the hard one so
// that the connection limit can be reached.
void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) return;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
  setrlimit(RLIMIT_NOFILE, &files);
}

// A whole number in [low, high] from an option's text, or invalid_argument naming the option.
long WholeNumber(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno == ERANGE || v < low || v > high)
    throw std::invalid_argument("--" + option + ": not a whole number from " +
                                std::to_string(low) + " to " + std::to_string(high) + ": " + text);
  return v;
}

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Serve(const Args& args) {
  std::string data = Required(args, "data");
  ServerOptions options;
  options.listen = Optional(args, "listen", "127.0.0.1");
  options.port =
      static_cast<uint16_t>(WholeNumber("port", Optional(args, "port", "8080"), 0, 65535));
  options.staticDir = Optional(args, "static", "");
  if (!options.staticDir.empty() && !std::filesystem::is_directory(options.staticDir))
    throw std::invalid_argument("--static: no such folder: " + options.staticDir.string());
  options.bodyLimit = static_cast<uint64_t>(WholeNumber("body-limit", Optional(args, "body-limit", "64"), 1, 4096))
                      << 20;
  options.log = !args.options.count("quiet");
  // Options are checked before the data file is created or touched.
  Store store(data);
  RaiseDescriptorLimit(options.connectionLimit + 64);
  Server server(store, options);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  server.start();
  std::cout << "listening on " << options.listen << ":" << server.port() << std::endl;
  while (!g_stop) {
    timespec ts{0, 200 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  server.stop();
  std::cerr << "exam-server: stopped" << std::endl;
  return 0;
}

int Run(const std::string& cmd, int argc, char** argv) {
  Args args;
  std::string err;
  std::vector<std::string> valued, flags;
  if (cmd == "serve") {
    valued = {"data", "listen", "port", "static", "body-limit"};
    flags = {"quiet"};
  } else if (cmd == "import-candidates") {
    valued = {"data", "encoding", "kdf-iterations"};
  } else if (cmd == "import-paper") {
    valued = {"data", "database", "exam"};
  } else if (cmd == "list") {
    valued = {"data", "database"};
  } else if (cmd == "export") {
    valued = {"data", "out", "format", "database"};
    flags = {"history"};
  } else {
    std::cerr << "exam-server: unknown command '" << cmd << "'\n\n" << kUsage;
    return 2;
  }
  if (!Parse(argc, argv, valued, flags, args, err)) {
    std::cerr << "exam-server " << cmd << ": " << err << "\n\n" << kHelp.at(cmd);
    return 2;
  }
  if (args.help) {
    std::cout << kHelp.at(cmd);
    return 0;
  }
  try {
    if (cmd == "serve") {
      if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
      return Serve(args);
    }
    if (cmd == "import-candidates") {
      if (args.positional.size() != 1) throw std::invalid_argument("give one CSV file");
      std::string enc = Optional(args, "encoding", "utf-8");
      CsvEncoding e;
      if (enc == "utf-8" || enc == "utf8" || enc == "UTF-8") e = CsvEncoding::Utf8;
      else if (enc == "gbk" || enc == "GBK") e = CsvEncoding::Gbk;
      else throw std::invalid_argument("--encoding: utf-8 or gbk, not " + enc);
      int iterations = static_cast<int>(WholeNumber(
          "kdf-iterations",
          Optional(args, "kdf-iterations", std::to_string(kDefaultKdfIterations)), 1000,
          100000000));
      // Check the file before the data file is created or touched.
      ReadCandidates(args.positional[0], e);
      Store store(Required(args, "data"));
      size_t n = ImportCandidates(store, args.positional[0], e, iterations);
      std::cout << "imported " << n << " candidates from " << args.positional[0] << "\n";
      return 0;
    }
    if (cmd == "import-paper") {
      if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
      std::string db = Required(args, "database"), exam = Required(args, "exam");
      std::string data = Required(args, "data");
      // Check the paper before the data file is created or touched.
      ReadPaper(args.positional[0], db, exam);
      Store store(data);
      ImportPaper(store, args.positional[0], db, exam);
      std::cout << "imported paper " << args.positional[0] << " for examination " << exam
                << " of database " << db << "\n";
      return 0;
    }
    if (cmd == "list") {
      Store store(ExistingData(args));
      ListCandidates(store, Optional(args, "database", ""), std::cout);
      return 0;
    }
    if (cmd == "export") {
      std::string fmt = Optional(args, "format", "csv");
      if (fmt != "csv" && fmt != "json") throw std::invalid_argument("--format: csv or json");
      std::string out = Required(args, "out");
      Store store(ExistingData(args));
      size_t n = ExportAnswers(store, out, fmt == "csv" ? ExportFormat::Csv : ExportFormat::Json,
                               args.options.count("history") > 0, Optional(args, "database", ""));
      std::cout << "exported " << n << " answers to " << out << "\n";
      return 0;
    }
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kUsage;
    return 0;
  }
  return Run(cmd, argc, argv);
}
