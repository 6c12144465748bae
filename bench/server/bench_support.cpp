#include "bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace exambench {

namespace {

const std::string kListening = "listening on ";

// The exit status of a shell command, -1 when it did not exit.
int RunTool(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

bool CommandLine::next() {
  if (++m_i >= m_argc) return false;
  m_option = m_argv[m_i];
  return true;
}

std::string CommandLine::value() {
  if (m_i + 1 >= m_argc) {
    m_usage();
    std::exit(2);
  }
  return m_argv[++m_i];
}

std::string BenchCandidates(const std::string& prefix, int count) {
  std::string csv;
  for (int i = 0; i < count; ++i)
    csv += prefix + std::to_string(i) + ",pw" + std::to_string(i * 7919) + ",Candidate " +
           std::to_string(i) + ",b1,bench\n";
  return csv;
}

std::string ChoicePaper(int questions) {
  std::string paper;
  for (int n = 1; n <= questions; ++n)
    paper += "<!--NewQuestion ID=" + std::to_string(n) + " doc_no=" + std::to_string(9000 + n) +
             "-->\r\n<p>Q" + std::to_string(n) +
             "</p>\r\n\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\xA1\xF9\r\n\xA1\xF2"
             "A \xA1\xF2"
             "B\r\n";
  return paper;
}

void WriteSeed(const std::filesystem::path& dir, const std::string& candidates,
               const std::string& paper) {
  std::ofstream(dir / "candidates.csv") << candidates;
  std::ofstream(dir / "paper.htm", std::ios::binary) << paper;
}

bool ImportSeed(const std::string& server, const std::string& data,
                const std::filesystem::path& dir, const std::string& database,
                const std::string& exam, int kdfIterations) {
  return RunTool(server + " import-candidates --data " + data + " --kdf-iterations " +
                 std::to_string(kdfIterations) + " " + (dir / "candidates.csv").string() +
                 " >/dev/null") == 0 &&
         RunTool(server + " import-paper --data " + data + " --database " + database + " --exam " +
                 exam + " " + (dir / "paper.htm").string() + " >/dev/null") == 0;
}

bool ServeProcess::started() const { return line.rfind(kListening, 0) == 0; }

std::string ServeProcess::address() const { return line.substr(kListening.size()); }

unsigned short ServeProcess::port() const {
  size_t colon = line.rfind(':');
  return colon == std::string::npos
             ? 0
             : static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
}

ServeProcess StartServe(const std::string& server, const std::string& data,
                        const std::vector<std::string>& extra) {
  std::vector<std::string> args = {server, "serve", "--data", data, "--port", "0", "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return StartListening(std::move(args));
}

ServeProcess StartListening(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ServeProcess p;
  int out[2];
  if (pipe(out) != 0) return p;
  p.pid = fork();
  if (p.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execv(args[0].c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') p.line += c;
  close(out[0]);
  return p;
}

int StopProcess(pid_t pid) {
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long kb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
  return kb;
}

namespace {

// The fields of /proc/PID/stat after the command's name (field 3, the state, first).
std::vector<std::string> StatFields(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  size_t at = text.rfind(')');
  if (at == std::string::npos) return fields;
  std::istringstream rest(text.substr(at + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// utime + stime + cutime + cstime (fields 14 to 17) in seconds.
double StatCpu(const std::vector<std::string>& f) {
  if (f.size() < 15) return 0;
  double ticks = 0;
  for (size_t i = 11; i <= 14; ++i) ticks += std::stod(f[i]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double CpuSeconds(pid_t pid, bool liveChildren) {
  double seconds = StatCpu(StatFields("/proc/" + std::to_string(pid) + "/stat"));
  if (!liveChildren) return seconds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::vector<std::string> f = StatFields(entry.path().string() + "/stat");
    if (f.size() > 1 && f[1] == std::to_string(pid)) seconds += StatCpu(f);
  }
  return seconds;
}

double MachineBusySeconds() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;  // "cpu": the sum over every core
  double busy = 0, v = 0;
  // user nice system idle iowait irq softirq steal: all but idle and iowait are work.
  for (int i = 0; i < 8 && in >> v; ++i)
    if (i != 3 && i != 4) busy += v;
  return busy / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace exambench
