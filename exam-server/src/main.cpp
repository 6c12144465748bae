// exam-server: the reference examination server and its administration commands.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "admin.h"
#include "exam_version.h"
#include "late_answers.h"
#include "paper_check.h"
#include "password.h"
#include "report.h"
#include "room.h"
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
    "  check-paper        list a paper's questions and the faults the client would meet\n"
    "  invigilator-password  set the password of the live page (/invigilator/)\n"
    "  reopen             let a candidate who handed in log in again\n"
    "  list               list candidates, their papers and answer counts\n"
    "  export             export the stored answers, a report per candidate and a marking table\n"
    "  unlock             list or unlock accounts locked after repeated wrong passwords\n"
    "\n"
    "Every command that reads or writes the data takes --data FILE (SQLite) or a PostgreSQL\n"
    "address, --data or --database postgresql://USER@HOST:PORT/DATABASE, which several\n"
    "servers may share.\n"
    "'exam-server COMMAND --help' describes each command; 'exam-server --version' prints\n"
    "the version.\n";

const std::map<std::string, std::string> kHelp = {
    {"serve",
     "usage: exam-server serve --data FILE [--listen ADDR] [--port N] [--static DIR]\n"
     "                         [--body-limit MIB] [--quiet] [--connections-per-address N]\n"
     "                         [--body-memory MB] [--upload-dir DIR] [--late-after MINUTES]\n"
     "\n"
     "Serves login (/cgi-bin/login), the candidate page and the paper (/cgi-bin/loadhtml/...),\n"
     "answer input (/cgi-bin/input) and, with --static, the files under DIR at plain root\n"
     "paths (e.g. /images/x.png), for the pictures the papers reference.\n"
     "\n"
     "  --data FILE    SQLite data file (created when missing), or a PostgreSQL address\n"
     "                 postgresql://USER@HOST:PORT/DATABASE that several servers may share\n"
     "  --database postgresql://...\n"
     "                 the same as --data with that address (every command takes it)\n"
     "  --listen ADDR  IPv4 address to listen on (default 127.0.0.1)\n"
     "  --port N       port (default 8080; 0 picks a free port)\n"
     "  --static DIR   folder of static files\n"
     "  --body-limit MIB  largest request body taken, in MiB (default 64; the client's\n"
     "                 exam.ini [server] bodylimit must not be larger, in bytes)\n"
     "  --quiet        no request log on stderr\n"
     "  --connections-per-address N\n"
     "                 simultaneous connections from one address (default 1000, 0: no limit;\n"
     "                 at most 10000 connections in all)\n"
     "  --body-memory MB\n"
     "                 what request bodies in flight whose account is not yet checked may\n"
     "                 hold together, in memory and upload files (default 256); one address\n"
     "                 may hold a quarter of it, a body past that is refused\n"
     "  --upload-dir DIR\n"
     "                 folder for attachments and long answers on their way in (default: the\n"
     "                 temporary folder); they have no name there and vanish with the request\n"
     "  --late-after MINUTES\n"
     "                 an answer that arrives more than this after the paper's end time is\n"
     "                 stored, and marked late in the export (default 15)\n"
     "\n"
     "The first line on stdout is 'listening on ADDR:PORT'; the next lines give the address\n"
     "workstations put in exam.ini (ip=) and the invigilator's live page. To let the room's\n"
     "workstations connect, pass this machine's address on the room's network (or 0.0.0.0\n"
     "for every address). Ctrl+C or SIGTERM stops the server.\n"
     "Request bodies over the body limit or of more than 10000 form fields are refused.\n"
     "A request's headers must arrive within 10 s (counted from the connection's start or the\n"
     "end of its previous request) and a body must keep up 16 KiB/s on average after its first\n"
     "10 s; a connection that falls behind is closed.\n"
     "Wrong passwords (at login, in page addresses and in answer posts): after 5 in a row an\n"
     "account waits 1 s, then 2, 4, 8 s ... before its next check; after 10 in a row it is\n"
     "locked until 'exam-server unlock' lifts the lock, also across restarts. An address with\n"
     "30 wrong passwords within 10 minutes gets one check a second, and is never locked, so\n"
     "that a room behind one address can still log in. A right first try never waits.\n"
     "\n"
     "A candidate whose last answer batch was accepted (the client's hand-in) cannot log in\n"
     "again until the invigilator reopens him ('exam-server reopen' or the live page); nor is\n"
     "he given the paper or the candidate page, and an answer post that would change what he\n"
     "handed in is refused (one that repeats it is answered as accepted). Each accepted batch's\n"
     "reply carries the digest of what was stored, the last one the hand-in's receipt.\n"},
    {"check-paper",
     "usage: exam-server check-paper [--encoding gbk|utf-8] PAPER\n"
     "\n"
     "Lists every question of the paper with its number, doc_no and kinds of answer, and\n"
     "names each fault the client would stumble on (a marker without a blank after the\n"
     "number, a missing doc_no, a missing separator in a two-view paper, a duplicate number\n"
     "or doc_no, a missing question, an end time it cannot read, ...). Exits 1 when the\n"
     "paper has a fault; import-paper refuses such a paper.\n"},
    {"invigilator-password",
     "usage: exam-server invigilator-password --data FILE\n"
     "\n"
     "Reads the invigilator's password from standard input (asked twice, without echo, on a\n"
     "terminal; the first line otherwise) and stores its salted hash in the data file. The\n"
     "live page http://ADDR:PORT/invigilator/ asks for it; it is never put in a URL.\n"},
    {"reopen",
     "usage: exam-server reopen --data FILE --database DB --user USER\n"
     "\n"
     "Lets a candidate who handed in log in again (the live page has the same button): he\n"
     "gets the paper again and his answer posts may change his answers; the receipt of the\n"
     "lifted hand-in is void. When he hands in again, his new answers replace the earlier\n"
     "ones (which stay in the history, 'export --history') and he gets a new receipt.\n"},
    {"unlock",
     "usage: exam-server unlock --data FILE [--database DB] [--user USER | --all]\n"
     "\n"
     "Without --user or --all, lists the accounts locked after repeated wrong passwords\n"
     "(tab-separated: database, user, time of the lock, the address of the last failure).\n"
     "With --user, unlocks that candidate (in DB, or in every database); with --all, every\n"
     "locked account (of DB). A running server sees the change at the next login.\n"},
    {"import-candidates",
     "usage: exam-server import-candidates --data FILE [--encoding utf-8|gbk] CSV\n"
     "\n"
     "CSV lines: user,password,name,department,database (an optional header line with\n"
     "these names, '#' comment lines and blank lines are skipped; fields may be quoted).\n"
     "The file is UTF-8 (default; a BOM is allowed) or, with --encoding gbk, GBK.\n"
     "The department is the examination whose paper the candidate gets.\n"
     "User, password, department and database may not contain blanks or any of\n"
     "\" & ' < > , + / \\ % ; = ? # ; a user not : * | either (it is part of the client's\n"
     "file names); a name may not contain \" & < > , +. Name, password and\n"
     "department together must fit in 103 GBK bytes (the login banner's limit).\n"
     "An existing candidate (same database and user) is replaced. The whole file is\n"
     "imported in one transaction: one bad line imports nothing and names that line.\n"
     "Passwords are stored as salted PBKDF2-HMAC-SHA256 hashes.\n"
     "\n"
     "  --kdf-iterations N  PBKDF2 iterations (default 100000)\n"},
    {"import-paper",
     "usage: exam-server import-paper --data FILE --database DB --exam DEPARTMENT\n"
     "                                [--encoding gbk|utf-8] PAPER\n"
     "\n"
     "Stores the paper file (GBK HTML, at least 1000 bytes, with \"<!--NewQuestion\" markers)\n"
     "byte for byte as the paper of the examination DEPARTMENT in database DB, replacing\n"
     "an earlier one. With --encoding utf-8 the file is UTF-8 and is stored converted to GBK.\n"
     "A paper with a fault that check-paper names is refused.\n"},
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
     "For marking it also writes DIR/index.html, one folder per examination\n"
     "(DIR/DATABASE-EXAM/) with marking.csv (UTF-8 with a byte-order mark: one row per\n"
     "candidate and question, the chosen options as e.g. \"A C\") and, per candidate,\n"
     "DIR/DATABASE-EXAM/USER/report.html with each question beside the answer as the\n"
     "candidate saw it, the drawings and the attachments named by question.\n"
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

// The data file of a command that only reads it: a mistyped path must not pass for an empty
// data file (nor leave one behind).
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
    throw std::invalid_argument("--" + option + ": not a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high) + ": " + text);
  return v;
}

// The addresses a workstation can reach this server at: the one listened on, or for 0.0.0.0
// every IPv4 address of the machine's interfaces but loopback.
std::vector<std::string> WorkstationAddresses(const std::string& listen) {
  if (listen != "0.0.0.0") return {listen};
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) continue;
    std::string a = buf;
    if (a.rfind("127.", 0) == 0) continue;
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

// One line of standard input; without echo when it is a terminal.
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

int CheckPaperFile(const std::string& file, PaperEncoding encoding) {
  std::string content = ReadPaperText(file, encoding);
  PaperReport r = CheckPaper(content);
  std::cout << file << ": " << (r.twoView ? "two-view" : "single-view") << " paper, "
            << r.questions.size() << " questions, end time "
            << (r.endTime.empty() ? std::string("none") : "\"" + r.endTime + "\"") << ", no-paste "
            << (r.noPaste ? "yes" : "no") << ", text paper " << (r.textPaper ? "yes" : "no")
            << "\n";
  std::cout << "question\tdoc_no\tkinds of answer\n";
  for (const PaperQuestion& q : r.questions) {
    std::string kinds;
    for (const std::string& k : q.kinds) kinds += (kinds.empty() ? "" : ", ") + k;
    std::cout << q.number << "\t" << (q.docNo.empty() ? "-" : q.docNo) << "\t"
              << (kinds.empty() ? "-" : kinds) << "\n";
  }
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  for (const std::string& f : r.faults) std::cout << "fault: " << f << "\n";
  std::cout << (r.faults.empty() ? "no faults: import-paper accepts this paper\n"
                                 : std::to_string(r.faults.size()) +
                                       " fault(s): import-paper refuses this paper\n");
  return r.faults.empty() ? 0 : 1;
}

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

ServerOptions ServeOptions(const Args& args) {
  ServerOptions options;
  options.listen = Optional(args, "listen", "127.0.0.1");
  options.port =
      static_cast<uint16_t>(WholeNumber("port", Optional(args, "port", "8080"), 0, 65535));
  options.staticDir = Optional(args, "static", "");
  if (!options.staticDir.empty() && !std::filesystem::is_directory(options.staticDir))
    throw std::invalid_argument("--static: no such folder: " + options.staticDir.string());
  options.bodyLimit =
      static_cast<uint64_t>(WholeNumber("body-limit", Optional(args, "body-limit", "64"), 1, 4096))
      << 20;
  options.log = !args.options.count("quiet");
  options.connectionsPerAddress = static_cast<unsigned>(WholeNumber(
      "connections-per-address", Optional(args, "connections-per-address", "1000"), 0, 10000));
  options.bodyMemoryLimit = static_cast<uint64_t>(WholeNumber(
                                "body-memory", Optional(args, "body-memory", "256"), 16, 1 << 20))
                            << 20;
  options.uploadDir = Optional(args, "upload-dir", "");
  if (!options.uploadDir.empty() && !std::filesystem::is_directory(options.uploadDir))
    throw std::invalid_argument("--upload-dir: no such folder: " + options.uploadDir.string());
  return options;
}

int Serve(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string data = Required(args, "data");
  // Options are checked before the data file is created or touched.
  ServerOptions options = ServeOptions(args);
  const int lateAfter =
      static_cast<int>(WholeNumber("late-after", Optional(args, "late-after", "15"), 0, 24 * 60));
  Store store(data);
  SetLateAfterMinutes(store, lateAfter);
  RaiseDescriptorLimit(options.connectionLimit + 256);
  Server server(store, options);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  server.start();
  std::cout << "listening on " << options.listen << ":" << server.port() << std::endl;
  for (const std::string& a : WorkstationAddresses(options.listen))
    std::cout << "workstations: put ip=" << a << ":" << server.port()
              << " in exam.ini; invigilator: http://" << a << ":" << server.port()
              << "/invigilator/" << std::endl;
  if (options.listen.rfind("127.", 0) == 0)
    std::cout << "note: " << options.listen
              << " is this machine only; no workstation can connect. Pass --listen with this "
                 "machine's address on the room's network."
              << std::endl;
  {
    Room room(store);
    if (room.invigilatorPasswordHash().empty())
      std::cout << "note: no invigilator password yet; set one with 'exam-server "
                   "invigilator-password --data "
                << DisplayLocation(data) << "'" << std::endl;
  }
  while (!g_stop) {
    timespec ts{0, 200 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  server.stop();
  std::cerr << "exam-server: stopped" << std::endl;
  return 0;
}

int ImportCandidatesCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one CSV file");
  std::string enc = Optional(args, "encoding", "utf-8");
  CsvEncoding e;
  if (enc == "utf-8" || enc == "utf8" || enc == "UTF-8")
    e = CsvEncoding::Utf8;
  else if (enc == "gbk" || enc == "GBK")
    e = CsvEncoding::Gbk;
  else
    throw std::invalid_argument("--encoding: utf-8 or gbk, not " + enc);
  int iterations = static_cast<int>(WholeNumber(
      "kdf-iterations", Optional(args, "kdf-iterations", std::to_string(kDefaultKdfIterations)),
      1000, 100000000));
  // Check the file before the data file is created or touched.
  ReadCandidates(args.positional[0], e);
  Store store(Required(args, "data"));
  size_t n = ImportCandidates(store, args.positional[0], e, iterations);
  std::cout << "imported " << n << " candidates from " << args.positional[0] << "\n";
  return 0;
}

int ImportPaperCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
  std::string db = Required(args, "database"), exam = Required(args, "exam");
  std::string data = Required(args, "data");
  PaperEncoding encoding = EncodingOption(args);
  // Check the paper before the data file is created or touched.
  ReadPaper(args.positional[0], db, exam, encoding);
  Store store(data);
  ImportPaper(store, args.positional[0], db, exam, encoding);
  std::cout << "imported paper " << args.positional[0] << " for examination " << exam
            << " of database " << db << "\n";
  return 0;
}

int CheckPaperCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
  return CheckPaperFile(args.positional[0], EncodingOption(args));
}

int InvigilatorPasswordCommand(const Args& args) {
  std::string data = Required(args, "data");
  std::string pw = ReadSecretLine("invigilator password: ");
  if (isatty(STDIN_FILENO) && ReadSecretLine("again: ") != pw)
    throw std::runtime_error("the two passwords differ; nothing changed");
  if (pw.size() < 8) throw std::runtime_error("the password needs at least 8 characters");
  Store store(data);
  Room(store).setInvigilatorPasswordHash(HashPassword(pw));
  std::cout << "invigilator password set in " << DisplayLocation(data)
            << "; a running server uses it from the next login on the live page\n";
  return 0;
}

int ReopenCommand(const Args& args) {
  Store store(ExistingData(args));
  std::string db = Required(args, "database"), user = Required(args, "user");
  if (!store.findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  bool had = Room(store).reopen(db, user, "command line");
  std::cout << (had ? "reopened " + user + ": he can log in again\n"
                    : user + " had not handed in; nothing to reopen\n");
  return 0;
}

int ListCommand(const Args& args) {
  Store store(ExistingData(args));
  ListCandidates(store, Optional(args, "database", ""), std::cout);
  return 0;
}

int ExportCommand(const Args& args) {
  std::string fmt = Optional(args, "format", "csv");
  if (fmt != "csv" && fmt != "json") throw std::invalid_argument("--format: csv or json");
  std::string out = Required(args, "out");
  Store store(ExistingData(args));
  size_t n = ExportAnswers(store, out, fmt == "csv" ? ExportFormat::Csv : ExportFormat::Json,
                           args.options.count("history") > 0, Optional(args, "database", ""));
  size_t reports = WriteReports(store, out, Optional(args, "database", ""));
  std::cout << "exported " << n << " answers to " << out << "\n";
  std::cout << "wrote " << reports << " candidate reports: open " << out
            << "/index.html; marking tables: " << out << "/*/marking.csv\n";
  return 0;
}

int UnlockCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string db = Optional(args, "database", ""), user = Optional(args, "user", "");
  bool all = args.options.count("all") > 0;
  if (all && !user.empty()) throw std::invalid_argument("--user or --all, not both");
  Store store(ExistingData(args));
  if (!all && user.empty()) {
    for (const LockedAccount& a : store.lockedAccounts(db))
      std::cout << a.database << '\t' << a.user << '\t' << a.lockedAt << '\t' << a.address << '\n';
    return 0;
  }
  size_t n = store.unlockAccounts(db, user);
  if (n == 0 && !all) {
    std::cerr << "exam-server unlock: " << user << " is not locked"
              << (db.empty() ? "" : " in database " + db) << "\n";
    return 1;
  }
  std::cout << "unlocked " << n << (n == 1 ? " account" : " accounts") << "\n";
  return 0;
}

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
        "late-after", "body-memory", "upload-dir"},
       {"quiet"},
       true,
       &Serve},
      {"import-candidates",
       {"data", "database", "encoding", "kdf-iterations"},
       {},
       true,
       &ImportCandidatesCommand},
      {"import-paper", {"data", "database", "exam", "encoding"}, {}, false, &ImportPaperCommand},
      {"check-paper", {"encoding"}, {}, false, &CheckPaperCommand},
      {"invigilator-password", {"data", "database"}, {}, true, &InvigilatorPasswordCommand},
      {"reopen", {"data", "database", "user"}, {}, false, &ReopenCommand},
      {"list", {"data", "database"}, {}, false, &ListCommand},
      {"export", {"data", "out", "format", "database"}, {"history"}, false, &ExportCommand},
      {"unlock", {"data", "database", "user"}, {"all"}, false, &UnlockCommand},
  };
  return commands;
}

int Run(const std::string& cmd, int argc, char** argv) {
  const auto& commands = Commands();
  auto command = std::find_if(commands.begin(), commands.end(),
                              [&](const Command& c) { return cmd == c.name; });
  if (command == commands.end()) {
    std::cerr << "exam-server: unknown command '" << cmd << "'\n\n" << kUsage;
    return 2;
  }
  Args args;
  std::string err;
  if (!Parse(argc, argv, command->valued, command->flags, args, err)) {
    std::cerr << "exam-server " << cmd << ": " << err << "\n\n" << kHelp.at(cmd);
    return 2;
  }
  if (args.help) {
    std::cout << kHelp.at(cmd);
    return 0;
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
  if (cmd == "--version") {
    std::cout << "exam-server " << EXAM_VERSION << "\n";
    return 0;
  }
  return Run(cmd, argc, argv);
}
