#pragma once
// What the server benches share: their command lines, the exam-server processes they start,
// and the figures they print.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace exambench {

// The options of a command line, one at a time; a value missing at the end prints the usage
// and exits 2.
class CommandLine {
 public:
  CommandLine(int argc, char** argv, void (*usage)())
      : m_argc(argc), m_argv(argv), m_usage(usage) {}
  bool next();  // false past the last option
  const std::string& option() const { return m_option; }
  std::string value();  // the value after the option

 private:
  int m_argc;
  char** m_argv;
  void (*m_usage)();
  int m_i = 0;
  std::string m_option;
};

// A candidates file of `count` candidates PREFIXi with password pw(i*7919) in examination b1
// of database bench, and a paper of `questions` two-choice questions (doc_no 9000 + n), GBK.
std::string BenchCandidates(const std::string& prefix, int count);
std::string ChoicePaper(int questions);
// dir/candidates.csv and dir/paper.htm.
void WriteSeed(const std::filesystem::path& dir, const std::string& candidates,
               const std::string& paper);
// Imports the files WriteSeed wrote into data with the server's own commands, the paper for
// examination exam of database; false when an import failed.
bool ImportSeed(const std::string& server, const std::string& data,
                const std::filesystem::path& dir, const std::string& database,
                const std::string& exam, int kdfIterations);

// `server serve --data data --port 0 --quiet`, started; line: its first line of output.
struct ServeProcess {
  pid_t pid = -1;
  std::string line;
  bool started() const;
  std::string address() const;  // 127.0.0.1:PORT
  unsigned short port() const;
};
ServeProcess StartServe(const std::string& server, const std::string& data,
                        const std::vector<std::string>& extra = {});
// Any program that prints "listening on 127.0.0.1:PORT" first: args[0] is its path.
ServeProcess StartListening(std::vector<std::string> args);
// SIGTERM, then its exit status (-1 when it did not exit).
int StopProcess(pid_t pid);

// The process's peak resident memory (VmHWM) in KiB.
long PeakKb(pid_t pid);

// User + system CPU seconds a process has used, its children that it waited for included;
// with `live children`, also those of its children still running (PostgreSQL's postmaster and
// its backends). 0 for a process that is gone.
double CpuSeconds(pid_t pid, bool liveChildren = false);
// CPU seconds the whole machine has been busy (every core, every process; from /proc/stat).
double MachineBusySeconds();

// A libcurl write callback that appends to the std::string given as its data.
size_t Collect(char* data, size_t size, size_t n, void* out);

// The value at fraction p of the sorted values, 0 for none.
double Percentile(std::vector<double> v, double p);

}  // namespace exambench
