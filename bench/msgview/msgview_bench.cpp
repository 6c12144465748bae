// The converter on a question whose MIME header has many lines (80,000 nine-byte lines by
// default, 720 KB), beside a reference in the same run: Python's email package parsing the
// same bytes and walking their parts. Prints the header search, the whole conversion and the
// reference (medians of 5), then the peak memory of the msgview program on a message with a
// large header (50 MB by default) beside the reference's on the same file.
//
//   exam_msgview_bench [header lines] [MB of the large header]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "header_start.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A question part whose header holds lines known fields and no Content-Type until the end:
// every line starts a candidate block, and each block runs to the end of the header.
std::string Question(long lines) {
  std::string question = "<!--NewQuestion ID=1 doc_no=1207-->\r\n";
  question.reserve(question.size() + static_cast<size_t>(lines) * 9 + 200);
  for (long i = 0; i < lines; ++i) question += "To: a@b\r\n";
  question += "Content-Type: text/plain; charset=GBK\r\n\r\nbody\r\n";
  return question;
}

// The reference: Python's email package parses the message (from its first header line) and
// reads each part's decoded content, as the converter does; prints its own milliseconds.
const char kReference[] =
    "import email, sys, time\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "data = data[data.index(b'\\n') + 1:]\n"
    "times = []\n"
    "for _ in range(int(sys.argv[2])):\n"
    "    t = time.perf_counter()\n"
    "    m = email.message_from_bytes(data)\n"
    "    for part in m.walk():\n"
    "        part.get_content_type(); part.get_payload(decode=True)\n"
    "    m.get('Subject')\n"
    "    times.append((time.perf_counter() - t) * 1000)\n"
    "times.sort()\n"
    "print('%.1f' % times[len(times) // 2])\n";

struct Child {
  std::string out;
  long peakKb = -1;
  bool ok = false;
};

// Runs argv, its standard output captured, and takes its peak resident memory.
Child RunChild(const std::vector<std::string>& args) {
  Child child;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return child;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    child.out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) == pid) {
    child.peakKb = usage.ru_maxrss;
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  }
  return child;
}

std::string ProgramDir() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::filesystem::path(std::string(path, static_cast<size_t>(n)))
                     .parent_path()
                     .string()
               : ".";
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 80000;
  const long bigMb = argc > 2 ? std::atol(argv[2]) : 50;
  const auto folder =
      std::filesystem::temp_directory_path() / ("exam_msgview_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  const std::string question = Question(lines);
  std::vector<double> search, whole;
  bool found = false, converted = false;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = Clock::now();
    found = msgview::FindHeaderStart(question).has_value();
    const auto t1 = Clock::now();
    std::ostringstream log;
    converted = msgview::ConvertMessage(question, folder, {}, log).ok;
    const auto t2 = Clock::now();
    search.push_back(Ms(t1 - t0));
    whole.push_back(Ms(t2 - t1));
  }
  WriteFile(folder / "q.eml", question);
  const Child reference = RunChild({"python3", "-c", kReference, (folder / "q.eml").string(), "5"});
  const double referenceMs = reference.ok ? std::atof(reference.out.c_str()) : -1;
  std::printf("header lines: %ld (%zu bytes)\n", lines, question.size());
  std::printf("header search: %.1f ms (start %s)\n", Median(search), found ? "found" : "none");
  std::printf(
      "whole conversion: %.1f ms (%s); reference (python3's email package, same bytes): "
      "%.1f ms; %.2f x the reference\n",
      Median(whole), converted ? "converted" : "failed", referenceMs, Median(whole) / referenceMs);

  if (bigMb > 0) {
    const long bigLines = bigMb * 1024 * 1024 / 9;
    const std::filesystem::path big = folder / "big.eml";
    WriteFile(big, Question(bigLines));
    const Child converter = RunChild({ProgramDir() + "/msgview", big.string()});
    const Child python = RunChild({"python3", "-c", kReference, big.string(), "1"});
    std::printf(
        "peak memory on a %ld MB header (%ld lines): msgview %.1f MB%s; reference "
        "(python3's email package) %.1f MB\n",
        bigMb, bigLines, static_cast<double>(converter.peakKb) / 1024,
        converter.ok ? "" : " (did not run)", static_cast<double>(python.peakKb) / 1024);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
