// exam-server: the reference examination server and its administration commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "acknowledged.h"
#include "admin.h"
#include "certificate.h"
#include "exam_version.h"
#include "live/live_room.h"
#include "paper_check.h"
#include "password.h"
#include "redirect_http.h"
#include "report/answer_key.h"
#include "report/import_marks.h"
#include "report/late_answers.h"
#include "report/report.h"
#include "report/room_export.h"
#include "room.h"
#include "room_notices.h"
#include "server.h"
#include "settings_file.h"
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
    "  import-key         import the answer key of an examination (kept on the server only)\n"
    "  import-marks       take back the marks given in marking.csv\n"
    "  unlock             list or unlock the accounts the invigilator locked\n"
    "  lock               lock a candidate's account (he cannot log in or hand in)\n"
    "  extend             give candidates extra time\n"
    "  message            send a message to the room's workstations\n"
    "  make-cert          make a self-signed certificate and key for serving HTTPS\n"
    "  missing-batches    after a failover: candidates whose acknowledged batches are gone\n"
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
     "                         [--body-memory MB] [--upload-dir DIR] [--disk-reserve MB]\n"
     "                         [--late-after MINUTES]\n"
     "                         [--tls-cert FILE --tls-key FILE [--redirect-http PORT]]\n"
     "                         [--config FILE]\n"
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
     "                 temporary folder); they have no name there and vanish with the request.\n"
     "                 One candidate's attachments in flight may hold twice the body limit\n"
     "  --disk-reserve MB\n"
     "                 free space kept on the upload folder's and the data file's disks\n"
     "                 (default 256): below it new attachments are refused with a text that\n"
     "                 asks to try again, while logins and small answer posts go on\n"
     "  --progress SECONDS\n"
     "                 the workstations' progress interval (their exam.ini [server] progress=);\n"
     "                 the live page marks a candidate from whom nothing came for two of them\n"
     "                 (default: as last given; 0: the workstations do not post progress)\n"
     "  --tls-cert FILE --tls-key FILE\n"
     "                 serve HTTPS with this certificate (PEM, the chain after it) and key\n"
     "                 (PEM); a plain HTTP request on the port gets no answer. Workstations\n"
     "                 then use ip=https://ADDR:PORT ('exam-server make-cert' makes a pair)\n"
     "  --redirect-http PORT\n"
     "                 with --tls-cert: answer plain HTTP on PORT with a page that points to\n"
     "                 the HTTPS address (no login and no paper is served there)\n"
     "  --config FILE  read options from FILE: 'name = value' lines with the names above\n"
     "                 (data, listen, port, tls-cert, ...; quiet = yes); '#' starts a comment.\n"
     "                 An option given on the command line wins over the file\n"
     "  --late-after MINUTES\n"
     "                 an answer that arrives more than this after the paper's end time is\n"
     "                 stored, and marked late in the export (default 15)\n"
     "\n"
     "The first line on stdout is 'listening on ADDR:PORT'; the next lines give the address\n"
     "workstations put in exam.ini (ip=) and the invigilator's live page. To let the room's\n"
     "workstations connect, pass this machine's address on the room's network (or 0.0.0.0\n"
     "for every address). Ctrl+C or SIGTERM stops the server: it takes no new connection\n"
     "and first finishes the requests under way (an answer batch coming in), up to 30 s.\n"
     "Request bodies over the body limit or of more than 10000 form fields are refused.\n"
     "A request's headers must arrive within 10 s (counted from the connection's start or the\n"
     "end of its previous request) and a body must keep up 16 KiB/s on average after its first\n"
     "10 s; a connection that falls behind is closed.\n"
     "Wrong passwords (at login, in page addresses and in answer posts) slow the guesser down\n"
     "and lock nothing: after 5 in a row for one account from one address, that address waits\n"
     "1 s, then 2, 4, 8 s ... before its next check of that account; one account's checks from\n"
     "all addresses together stay below one a second; the workstation where the candidate\n"
     "logged in goes on at once. An address with 30 wrong passwords within 10 minutes gets\n"
     "one check a second, so that a room behind one address can still log in. A right first\n"
     "try never waits. The live page lists the accounts being guessed and from where.\n"
     "\n"
     "A candidate whose last answer batch was accepted (the client's hand-in) cannot log in\n"
     "again until the invigilator reopens him ('exam-server reopen' or the live page); nor is\n"
     "he given the paper or the candidate page, and an answer post that would change what he\n"
     "handed in is refused (one that repeats it is answered as accepted). Each accepted batch's\n"
     "reply carries the digest of what was stored, the last one the hand-in's receipt.\n"},
    {"make-cert",
     "usage: exam-server make-cert --host NAME [--ip ADDR[,ADDR...]] [--days N]\n"
     "                             [--out DIR] [--force]\n"
     "\n"
     "Makes a self-signed certificate for a room without a certificate authority: a new\n"
     "2048-bit RSA key in DIR/exam-server.key (readable by its owner only) and the\n"
     "certificate in DIR/exam-server.crt, for the name NAME and the addresses ADDR (the\n"
     "addresses the workstations use in ip=https://...), valid for N days (default 3650).\n"
     "Prints the certificate's SHA-256 fingerprint as the line to put into every\n"
     "workstation's exam.ini ([server] fingerprint=sha256:...). Existing files are not\n"
     "replaced unless --force is given (the workstations pin the old certificate).\n"
     "\n"
     "  --out DIR      folder of the two files (default: the current folder)\n"},
    {"check-paper",
     "usage: exam-server check-paper [--encoding gbk|utf-8] [--key KEY.csv] PAPER\n"
     "\n"
     "Lists every question of the paper with its number, doc_no and kinds of answer, and\n"
     "names each fault the client would stumble on (a marker without a blank after the\n"
     "number, a missing doc_no, a missing separator in a two-view paper, a duplicate number\n"
     "or doc_no, a missing question, an end time it cannot read, ...). Exits 1 when the\n"
     "paper has a fault; import-paper refuses such a paper.\n"
     "With --key it also checks an answer key against the paper (as import-key does): a\n"
     "question the paper lacks, an option the question does not offer, a row without points.\n"},
    {"import-key",
     "usage: exam-server import-key --data FILE --database DB --exam DEPARTMENT KEY.csv\n"
     "\n"
     "Stores the answer key of the examination, replacing an earlier one; the export marks\n"
     "what it covers. It stays on the server: the paper served to the workstations is\n"
     "unchanged. KEY.csv (UTF-8, a byte-order mark allowed, or GBK), one row per question:\n"
     "  题号,答案,分值,规则\n"
     "  1,B,2            single choice: the right option\n"
     "  2,A C,4,部分      multiple choice: the right options; rule 全对 (all or nothing, the\n"
     "                   default) or 部分 (partial: each right tick earns points / right\n"
     "                   options, each wrong tick takes as much away, never below 0)\n"
     "  3,长江|长江流域,2  a field: the accepted texts, exact after trimming, split by |\n"
     "  4(1),珠穆朗玛峰,1  the first of several fields of question 4\n"
     "  5,,10            no answer: marked by hand, out of 10\n"
     "The header line is optional; '#' lines are skipped. The paper must be imported first;\n"
     "a key with a fault (a question the paper lacks, an option it does not offer, a row\n"
     "without points) is refused with every fault named.\n"},
    {"import-marks",
     "usage: exam-server import-marks --data FILE MARKING.csv\n"
     "\n"
     "Takes back marking.csv after marks were given or changed in its 得分 column (in a\n"
     "spreadsheet; saved as CSV, UTF-8 or GBK). Rows are found by 数据库, 考生号 and 题号,\n"
     "in any order; other columns may be moved. A mark that differs from what the export\n"
     "shows is kept as a hand mark with the file's name and the time; hand marks win over the\n"
     "key's. An empty 得分 changes nothing. A changed answer text is ignored (the stored\n"
     "answer stays) and reported. A row for an unknown candidate or question, or a mark that\n"
     "is no number or above the question's points, imports nothing and is named with its\n"
     "line. The next export writes the marks into marking.csv, grades.csv and the reports.\n"},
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
    {"lock",
     "usage: exam-server lock --data FILE [--database DB] --user USER\n"
     "\n"
     "Locks a candidate's account at once, also for a running server: he cannot log in, and\n"
     "his client's answer posts are refused (it keeps them). 'exam-server unlock' or the live\n"
     "page lifts the lock. Recorded in the room's events.\n"},
    {"extend",
     "usage: exam-server extend --data FILE [--database DB] (--user USER | --all [--exam EXAM])\n"
     "                          --minutes N\n"
     "\n"
     "Gives a candidate (or every candidate of DB, or of the examination EXAM) N more minutes\n"
     "(1 to 600; given again, they add up). The workstation learns the new end time with its\n"
     "next progress post or login, and tells the candidate. Recorded in the room's events.\n"},
    {"message",
     "usage: exam-server message --data FILE [--database DB] [--user USER] TEXT\n"
     "\n"
     "Sends TEXT (UTF-8, at most 500 characters) to every candidate of DB, or to USER. The\n"
     "workstations show it with its time until the end of the examination. Recorded in the\n"
     "room's events.\n"
     "Without --database, the data's one database is meant (an error when it has several).\n"},
    {"unlock",
     "usage: exam-server unlock --data FILE [--database DB] [--user USER | --all]\n"
     "\n"
     "Without --user or --all, lists the locked accounts (tab-separated: database, user, time\n"
     "of the lock, the address noted with it). The server itself never locks an account:\n"
     "wrong passwords only slow the guesser down.\n"
     "With --user, unlocks that candidate (in DB, or in every database); with --all, every\n"
     "locked account (of DB). A running server sees the change at the next login.\n"},
    {"missing-batches",
     "usage: exam-server missing-batches --data FILE|postgresql://... LOG...\n"
     "\n"
     "Reads the request logs of the front ends (what each 'serve' wrote on stderr) and lists\n"
     "the candidates who were told \"完成！\" for answer batches that the storage does not\n"
     "hold, as after promoting an asynchronous standby that was behind (tab-separated:\n"
     "database, user, batches missing, time of the last acknowledged batch, time of the last\n"
     "batch held or -). Only reads: it may run against the new primary or a standby.\n"},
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
     "paper is imported for the department, and the number of questions answered.\n"
     "Only reads: a PostgreSQL standby serves it.\n"},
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
     "With an answer key (import-key) and marks (import-marks) the marking table gives each\n"
     "mark and how it was given (自动, 人工, 未评); DIR/DATABASE-EXAM/grades.csv and\n"
     "grades.xlsx hold one row per candidate (a column per question, the total, how many\n"
     "are still unmarked); index.html shows per choice question what the class chose.\n"
     "Kinds: text (answer posted through the browser form), path (a client-side path text\n"
     "posted as c2/txt, stored as received), file (an attachment).\n"
     "Only reads: a PostgreSQL standby serves it.\n"},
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

std::string ReadWholeFile(const std::string& option, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument(option + ": cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  options.diskReserve = static_cast<uint64_t>(WholeNumber(
                            "disk-reserve", Optional(args, "disk-reserve", "256"), 0, 1 << 24))
                        << 20;
  options.uploadDir = Optional(args, "upload-dir", "");
  if (!options.uploadDir.empty() && !std::filesystem::is_directory(options.uploadDir))
    throw std::invalid_argument("--upload-dir: no such folder: " + options.uploadDir.string());
  const std::string cert = Optional(args, "tls-cert", ""), key = Optional(args, "tls-key", "");
  if (cert.empty() != key.empty())
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  if (!cert.empty()) {
    options.tlsCertPem = ReadWholeFile("--tls-cert", cert);
    options.tlsKeyPem = ReadWholeFile("--tls-key", key);
    CertificateFingerprint(options.tlsCertPem);  // a file without a certificate fails here
  } else if (args.options.count("redirect-http")) {
    throw std::invalid_argument("--redirect-http goes with --tls-cert and --tls-key");
  }
  return options;
}

// Where the workstations and the invigilator reach the server, as serve's first lines say.
void PrintAddresses(const ServerOptions& options, uint16_t port, uint16_t redirectPort) {
  const bool https = !options.tlsCertPem.empty();
  const std::string scheme = https ? "https://" : "";
  std::cout << "listening on " << options.listen << ":" << port << std::endl;
  for (const std::string& a : WorkstationAddresses(options.listen))
    std::cout << "workstations: put ip=" << scheme << a << ":" << port
              << " in exam.ini; invigilator: " << (https ? "https://" : "http://") << a << ":"
              << port << "/invigilator/" << std::endl;
  if (https) {
    std::cout << "certificate: " << CertificateFingerprint(options.tlsCertPem)
              << (IsSelfSigned(options.tlsCertPem)
                      ? " (self-signed: put fingerprint=" +
                            CertificateFingerprint(options.tlsCertPem) + " in exam.ini)"
                      : "")
              << std::endl;
  }
  if (redirectPort)
    std::cout << "plain HTTP on " << options.listen << ":" << redirectPort
              << " points to the HTTPS address only" << std::endl;
}

int Serve(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string data = Required(args, "data");
  // Options are checked before the data file is created or touched.
  ServerOptions options = ServeOptions(args);
  const int lateAfter =
      static_cast<int>(WholeNumber("late-after", Optional(args, "late-after", "15"), 0, 24 * 60));
  Store store(data);
  if (args.options.count("progress"))
    Room(store).setSetting(
        kProgressSetting,
        std::to_string(WholeNumber("progress", Optional(args, "progress", "0"), 0, 86400)));
  SetLateAfterMinutes(store, lateAfter);
  RaiseDescriptorLimit(options.connectionLimit + 256);
  Server server(store, options);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  server.start();
  std::unique_ptr<HttpRedirect> redirect;
  if (args.options.count("redirect-http")) {
    redirect = std::make_unique<HttpRedirect>(
        options.listen,
        static_cast<uint16_t>(
            WholeNumber("redirect-http", args.options.at("redirect-http"), 0, 65535)),
        server.port());
    redirect->start();
  }
  PrintAddresses(options, server.port(), redirect ? redirect->port() : 0);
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
  if (redirect) redirect->stop();
  // A batch of answers coming in is stored before the server goes (a service's stop).
  server.stopWhenDone(std::chrono::seconds(30));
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

int CheckKeyFile(const std::string& key, const std::string& paperGbk) {
  KeyReport r = CheckAnswerKeyFile(key, paperGbk);
  for (const std::string& w : r.warnings) std::cout << "key warning: " << w << "\n";
  for (const std::string& f : r.faults) std::cout << "key fault: " << f << "\n";
  std::cout << (r.faults.empty() ? "answer key: no faults, " + std::to_string(r.key.rows.size()) +
                                       " rows: import-key accepts it\n"
                                 : "answer key: " + std::to_string(r.faults.size()) +
                                       " fault(s): import-key refuses it\n");
  return r.faults.empty() ? 0 : 1;
}

int CheckPaperCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
  int paper = CheckPaperFile(args.positional[0], EncodingOption(args));
  std::string key = Optional(args, "key", "");
  if (key.empty()) return paper;
  int keyed = CheckKeyFile(key, ReadPaperText(args.positional[0], EncodingOption(args)));
  return paper != 0 ? paper : keyed;
}

int ImportKeyCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one key file");
  std::string db = Required(args, "database"), exam = Required(args, "exam");
  Store store(ExistingData(args));
  KeyReport r = ImportAnswerKey(store, args.positional[0], db, exam);
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  size_t automatic = 0;
  for (const KeyRow& row : r.key.rows) automatic += row.answerText.empty() ? 0 : 1;
  std::cout << "imported answer key " << args.positional[0] << " for examination " << exam
            << " of database " << db << ": " << automatic << " marked from the key, "
            << r.key.rows.size() - automatic << " by hand out of their points\n";
  return 0;
}

int ImportMarksCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one marking table");
  Store store(ExistingData(args));
  MarksImport r = ImportMarks(store, args.positional[0]);
  for (const std::string& n : r.notes) std::cout << "note: " << n << "\n";
  std::cout << "read " << r.rows << " rows of " << args.positional[0] << ": " << r.stored
            << " marks kept, " << r.unchanged << " unchanged; the next export shows them\n";
  return 0;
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
  Store store(ExistingData(args), StoreAccess::ReadOnly);
  ListCandidates(store, Optional(args, "database", ""), std::cout);
  return 0;
}

int ExportCommand(const Args& args) {
  std::string fmt = Optional(args, "format", "csv");
  if (fmt != "csv" && fmt != "json") throw std::invalid_argument("--format: csv or json");
  std::string out = Required(args, "out");
  Store store(ExistingData(args), StoreAccess::ReadOnly);
  size_t n = ExportAnswers(store, out, fmt == "csv" ? ExportFormat::Csv : ExportFormat::Json,
                           args.options.count("history") > 0, Optional(args, "database", ""));
  size_t reports = WriteReports(store, out, Optional(args, "database", ""));
  size_t events = WriteRoomEvents(store, out, Optional(args, "database", ""));
  std::cout << "exported " << n << " answers to " << out << "\n";
  std::cout << "wrote " << reports << " candidate reports: open " << out
            << "/index.html; marking tables: " << out << "/*/marking.csv; grade books: " << out
            << "/*/grades.csv\n";
  std::cout << "wrote " << events << " room events to " << out << "/events.csv\n";
  return 0;
}

int UnlockCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string db = Optional(args, "database", ""), user = Optional(args, "user", "");
  bool all = args.options.count("all") > 0;
  if (all && !user.empty()) throw std::invalid_argument("--user or --all, not both");
  bool listing = !all && user.empty();
  Store store(ExistingData(args), listing ? StoreAccess::ReadOnly : StoreAccess::ReadWrite);
  if (listing) {
    for (const LockedAccount& a : store.lockedAccounts(db))
      std::cout << a.database << '\t' << a.user << '\t' << a.lockedAt << '\t' << a.address << '\n';
    return 0;
  }
  const auto before = store.lockedAccounts(db);
  size_t n = store.unlockAccounts(db, user);
  Room room(store);
  for (const LockedAccount& a : before)
    if (user.empty() || a.user == user)
      room.recordEvent(RoomEvent{"", a.database, a.user, "unlocked", "command line"});
  if (n == 0 && !all) {
    std::cerr << "exam-server unlock: " << user << " is not locked"
              << (db.empty() ? "" : " in database " + db) << "\n";
    return 1;
  }
  std::cout << "unlocked " << n << (n == 1 ? " account" : " accounts") << "\n";
  return 0;
}

// --database, or the data's one database when there is only one.
std::string DatabaseOf(Store& store, const Args& args) {
  std::string db = Optional(args, "database", "");
  if (!db.empty()) {
    if (!store.databaseExists(db)) throw std::runtime_error("no database " + db);
    return db;
  }
  std::set<std::string> all;
  for (const Candidate& c : store.listCandidates("")) all.insert(c.database);
  if (all.size() != 1)
    throw std::invalid_argument("give --database (the data holds " + std::to_string(all.size()) +
                                " databases)");
  return *all.begin();
}

int LockCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  Store store(ExistingData(args));
  std::string db = DatabaseOf(store, args), user = Required(args, "user");
  if (!store.findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  bool changed = Room(store).setLocked(db, user, true, "command line");
  std::cout << (changed ? "locked " : "already locked: ") << user << "\n";
  return 0;
}

int ExtendCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  const bool all = args.options.count("all") > 0;
  const std::string user = Optional(args, "user", "");
  if (all == !user.empty()) throw std::invalid_argument("give --user USER or --all");
  const long minutes = WholeNumber("minutes", Required(args, "minutes"), 1, 600);
  Store store(ExistingData(args));
  const std::string db = DatabaseOf(store, args);
  const auto targets = RoomTargets(store, db, user, Optional(args, "exam", ""));
  if (targets.empty()) throw std::runtime_error("no such candidate in database " + db);
  Room room(store);
  for (const Candidate& c : targets)
    room.addNotice(RoomNotice{0, "", db, c.user, "extend", minutes, "", "command line"});
  std::cout << "gave " << targets.size() << (targets.size() == 1 ? " candidate " : " candidates ")
            << minutes << " more minutes\n";
  return 0;
}

int MessageCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give the message's text");
  const std::string text = args.positional[0];
  if (text.find_first_not_of(" \t") == std::string::npos || text.size() > 1500)
    throw std::invalid_argument("the message: 1 to 500 characters");
  Store store(ExistingData(args));
  const std::string db = DatabaseOf(store, args), user = Optional(args, "user", "");
  if (!user.empty() && !store.findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  const int64_t id =
      Room(store).addNotice(RoomNotice{0, "", db, user, "message", 0, text, "command line"});
  std::cout << "message " << id << " sent to " << (user.empty() ? "every candidate of " + db : user)
            << "\n";
  return 0;
}

// A key is readable by its owner from its first byte on.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes, bool secret) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0)
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  if (secret) fchmod(fd, 0600);  // an existing file (--force) keeps no wider rights
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string a; std::getline(s, a, ',');) {
    if (a.empty()) continue;
    unsigned char buf[16];
    if (inet_pton(AF_INET, a.c_str(), buf) != 1 && inet_pton(AF_INET6, a.c_str(), buf) != 1)
      throw std::invalid_argument("--ip: not an IP address: " + a);
    out.push_back(a);
  }
  return out;
}

int MakeCertCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  CertificateRequest wanted;
  wanted.host = Optional(args, "host", "");
  wanted.ips = AddressList(Optional(args, "ip", ""));
  if (wanted.host.empty() && wanted.ips.empty())
    throw std::invalid_argument("give --host NAME or --ip ADDR (or both)");
  wanted.validDays = WholeNumber("days", Optional(args, "days", "3650"), 1, 36500);
  const std::filesystem::path out = Optional(args, "out", ".");
  if (!std::filesystem::is_directory(out))
    throw std::invalid_argument("--out: no such folder: " + out.string());
  const std::filesystem::path certFile = out / "exam-server.crt", keyFile = out / "exam-server.key";
  if (!args.options.count("force") &&
      (std::filesystem::exists(certFile) || std::filesystem::exists(keyFile)))
    throw std::runtime_error(certFile.string() + " or " + keyFile.string() +
                             " exists; the workstations may pin it (--force replaces it)");
  const CertificateAndKey made = MakeCertificate(wanted);
  WriteNewFile(keyFile, made.keyPem, true);
  WriteNewFile(certFile, made.certPem, false);
  std::cout << "certificate: " << certFile.string() << "\nkey: " << keyFile.string()
            << "\nserve with: exam-server serve --tls-cert " << certFile.string() << " --tls-key "
            << keyFile.string() << " ...\nworkstations' exam.ini, [server]:\n"
            << "fingerprint=" << CertificateFingerprint(made.certPem) << "\n";
  return 0;
}

int MissingBatchesCommand(const Args& args) {
  if (args.positional.empty()) throw std::invalid_argument("give the request logs to read");
  std::vector<AcknowledgedBatch> acknowledged;
  for (const std::string& file : args.positional) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    for (AcknowledgedBatch& b : ReadAcknowledged(in)) acknowledged.push_back(std::move(b));
  }
  Store store(ExistingData(args), StoreAccess::ReadOnly);
  auto missing = FindMissingBatches(acknowledged, store.backend().submissions(""));
  int64_t batches = 0;
  for (const MissingBatches& m : missing) {
    batches += m.missing;
    std::cout << m.database << '\t' << m.user << '\t' << m.missing << '\t' << m.lastAcknowledged
              << '\t' << (m.lastStored.empty() ? "-" : m.lastStored) << '\n';
  }
  std::cerr << "exam-server missing-batches: " << batches << " of " << acknowledged.size()
            << " acknowledged batches missing, " << missing.size() << " candidates\n";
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
