// Temporaries of saves cut short: removed at start when their process has ended.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <set>

#include "util/gbk.h"
#include "util/stale_temporaries.h"

namespace exam {

namespace fs = std::filesystem;

namespace {

TEST(StaleTemporaries, OwnerIsReadFromTheName) {
  struct Case {
    const char* name;
    unsigned long owner;
  } cases[] = {
      {"~tmpdemo011.itxt.~tmp4242-0-123456", 4242},
      {"1209.eml.~tmp7-15-9", 7},
      {"~tmpdemo011.itxt", 0},
      {".~tmp4242-0-1", 0},  // nothing it stood beside
      {"a.~tmp4242-0-", 0},
      {"a.~tmp42x-0-1", 0},
      {"a.~tmp4242-0-1.bak", 0},
      {"a.~tmp-1-2", 0},
      {"a.~tmp99999999999-1-2", 0},  // not a process number
  };
  for (const Case& c : cases) EXPECT_EQ(TemporaryOwner(c.name), c.owner) << c.name;
}

#ifdef _WIN32
// A child that sleeps for the given milliseconds (the probe beside this test program).
PROCESS_INFORMATION StartChild(int sleepMs, const fs::path& out) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path probe = fs::path(std::wstring(self, n)).parent_path() / "util_test_child.exe";
  std::wstring line =
      L"\"" + probe.native() + L"\" \"" + out.native() + L"\" " + std::to_wstring(sleepMs);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi));
  return pi;
}

// The number of a process that has ended.
unsigned long EndedProcess(const fs::path& dir) {
  const PROCESS_INFORMATION pi = StartChild(0, dir / "ended");
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// One that runs until the end of the test.
struct RunningProcess {
  explicit RunningProcess(const fs::path& dir) : pi(StartChild(60000, dir / "running")) {}
  PROCESS_INFORMATION pi;
  ~RunningProcess() {
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  unsigned long pid() const { return pi.dwProcessId; }
};
#else
// The number of a process that has ended.
unsigned long EndedProcess(const fs::path&) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<unsigned long>(child);
}

// One that runs until the end of the test: the test's parent.
struct RunningProcess {
  explicit RunningProcess(const fs::path&) {}
  unsigned long pid() const { return static_cast<unsigned long>(getppid()); }
};
#endif

TEST(StaleTemporaries, OnlyThoseOfEndedProcessesGo) {
  const fs::path dir = fs::temp_directory_path() / ("stale-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "1209" / "deeper");
  const std::string dead = std::to_string(EndedProcess(dir));
  const RunningProcess running(dir);
  const std::string alive = std::to_string(running.pid());
  const auto touch = [&](const fs::path& p) { std::ofstream(dir / p) << "x"; };
  const std::set<std::string> gone = {"~tmpu011.itxt.~tmp" + dead + "-0-5",
                                      "1209/1209.eml.~tmp" + dead + "-3-7"};
  const std::set<std::string> kept = {"~tmpu011.itxt",
                                      "~tmpu012.itxt.~tmp" + alive + "-1-9",  // its save still runs
                                      "paper.~tmp" + dead,  // not a temporary's name
                                      "1209/1209.htm",
                                      "1209/deeper/x.~tmp" + dead + "-0-1"};  // two levels down
  for (const std::string& n : gone) touch(n);
  for (const std::string& n : kept) touch(n);
  EXPECT_EQ(RemoveStaleTemporaries(GbkPath(dir)), 2);
  for (const std::string& n : gone) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_EQ(RemoveStaleTemporaries(GbkPath(dir / "missing")), 0);
  fs::remove_all(dir);
}

}  // namespace

}  // namespace exam
