#include "util/process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "util/gbk.h"

namespace exam {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    Text line;
    std::vector<Text> parts;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"", {}},
      {"   ", {}},
      {"\"C:\\Program Files\\m\" \"x y\"", {"C:\\Program Files\\m", "x y"}},
      {"C:\\d\\msgview \"C:\\t\\a.eml\"", {"C:\\d\\msgview", "C:\\t\\a.eml"}},
      // The program name keeps its backslashes even before a quote.
      {"\"C:\\d\\\" x", {"C:\\d\\", "x"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n backslashes + quote: n and a toggle
      {"p a\\\"b", {"p", "a\"b"}},          // 2n+1: n and a literal quote
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},  // backslashes not before a quote are plain
      {"p \"a\"\"b\"", {"p", "a\"b"}},      // "" inside quotes
      {"p \"\" x", {"p", "", "x"}},         // an empty quoted argument
      {"p \"a b", {"p", "a b"}},            // an open quote runs to the end
      {"p\"x y\"z w", {"px yz", "w"}},
      // "\x95\x5C" is one character; its trail byte does not escape the quote.
      {"p \"\x95\x5C\" q", {"p", "\x95\x5C", "q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.parts) << c.line;
}

// The lines the child error sink gets while this lives; the sink is unset at its end.
struct SinkLines {
  SinkLines() {
    SetChildErrorSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~SinkLines() { SetChildErrorSink({}); }
  SinkLines(const SinkLines&) = delete;
  SinkLines& operator=(const SinkLines&) = delete;
  std::vector<std::string> lines;
};

// The start of the flood the children write to their error output: two lines of their own,
// then the filler.
void ExpectFloodHead(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "msgview: skipped 37 bytes");
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2], "filler-0-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
}

class RunAndWaitTest : public ::testing::Test {
 protected:
  // A run under a time limit, and what it leaves: its outcome and whether the file the
  // child writes when it ends exists.
  struct LimitCase {
    const char* name;
    Text line;
    int limitMs;
    RunOutcome outcome;
    bool written;
  };
  // Runs every case; a child ended at the limit took the limit, the window stayed alive
  // meanwhile, and what the child started (its id in pidFile) is gone with it.
  static void checkTimeLimits(const std::vector<LimitCase>& cases, const fs::path& written,
                              const fs::path& pidFile,
                              const std::function<void(const fs::path& pidFile)>& expectGone) {
    for (const LimitCase& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove(written);
      fs::remove(pidFile);
      int pumps = 0;
      const auto start = Clock::now();
      EXPECT_EQ(RunWithTimeLimit(c.line, 0, c.limitMs, [&] { ++pumps; }), c.outcome);
      const auto took = Clock::now() - start;
      EXPECT_EQ(fs::exists(written), c.written);
      if (c.outcome == RunOutcome::TimedOut) {
        EXPECT_GE(took, std::chrono::milliseconds(c.limitMs));
        EXPECT_GT(pumps, 5);  // the window stayed alive while waiting
        expectGone(pidFile);
      }
    }
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("util_run_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

#ifndef _WIN32

TEST_F(RunAndWaitTest, WaitsForTheChildWithBang) {
  const fs::path marker = dir_ / "done";
  int pumps = 0;
  const Text line = "/bin/sh -c \"sleep 0.3; touch '" + marker.string() + "'\"!";
  EXPECT_EQ(RunAndWait(line, 0, [&] { ++pumps; }), 0);
  EXPECT_TRUE(fs::exists(marker));  // the child has ended
  EXPECT_GT(pumps, 5);              // the window stayed alive while waiting
}

TEST_F(RunAndWaitTest, AWaitedChildsErrorsGoToTheSinkLineByLine) {
  SinkLines sink;
  std::vector<std::string>& lines = sink.lines;
  // More than a pipe holds, written while the parent is waiting, lines of every length.
  const Text line =
      "/bin/sh -c \"printf 'msgview: skipped 37 bytes\\r\\nsecond\\n' >&2; i=0; "
      "while [ $i -lt 3000 ]; do echo filler-$i-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx >&2; i=$((i+1)); "
      "done; "
      "printf 'no line end' >&2\"!";
  EXPECT_EQ(RunAndWait(line, 0, [] {}), 0);
  ExpectFloodHead(lines);
  EXPECT_LE(lines.size(), 200u);  // a flood is cut
  // A child not waited for keeps sharing the terminal: nothing reaches the sink.
  lines.clear();
  const fs::path marker = dir_ / "done";
  EXPECT_EQ(RunAndWait("/bin/sh -c \"echo x >&2; touch '" + marker.string() + "'\"", 0), 0);
  for (int i = 0; i < 100 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(lines.empty());
}

TEST_F(RunAndWaitTest, ReturnsAtOnceWithoutBang) {
  const fs::path marker = dir_ / "done";
  int pumps = 0;
  const Text line = "/bin/sh -c \"sleep 0.5; touch '" + marker.string() + "'\"";
  EXPECT_EQ(RunAndWait(line, 0, [&] { ++pumps; }), 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(pumps, 0);
  // It does run, and is reaped by nobody but us: no zombie is left.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(RunAndWaitTest, ArgumentsPassWithoutAShell) {
  // Shell characters in an argument stay text; a GBK argument arrives as UTF-8.
  const fs::path out = dir_ / "out";
  const Text line = "/bin/sh -c \"printf '%s|%s' \\\"$0\\\" \\\"$1\\\" > '" + out.string() +
                    "'\" \"a;b $HOME\" \"\xB4\xF0\xBE\xED\"!";
  ASSERT_EQ(RunAndWait(line, 0), 0);
  std::ifstream in(out);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "a;b $HOME|\xE7\xAD\x94\xE5\x8D\xB7");
}

TEST_F(RunAndWaitTest, CannotStart) {
  struct Case {
    Text line;
  } cases[] = {{"!"},     {""}, {"   !"}, {"/nonexistent/program x!"}, {"/nonexistent/program"},
               {"\"\" x"}};
  for (const Case& c : cases) EXPECT_EQ(RunAndWait(c.line, 0), -1) << c.line;
  // A folder is no program either.
  EXPECT_EQ(RunAndWait(GbkPath(dir_) + "!", 0), -1);
}

TEST_F(RunAndWaitTest, LongCommandLinesAreNotCut) {
  // Well past the 512 characters of the old buffer.
  const Text longArg(4000, 'x');
  const fs::path out = dir_ / "len";
  const Text line =
      "/bin/sh -c \"printf %s \\\"$0\\\" | wc -c > '" + out.string() + "'\" " + longArg + "!";
  ASSERT_EQ(RunAndWait(line, 0), 0);
  std::ifstream in(out);
  int n = 0;
  in >> n;
  EXPECT_EQ(n, 4000);
}

TEST_F(RunAndWaitTest, NoDescriptorLeaksIntoTheChild) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // inheritable on purpose
  const fs::path out = dir_ / "fds";
  const Text line = "/bin/sh -c \"ls /proc/self/fd > '" + out.string() + "'\"!";
  ASSERT_EQ(RunAndWait(line, 0), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  std::ifstream in(out);
  std::vector<int> open;
  int fd;
  while (in >> fd) open.push_back(fd);
  // 0, 1, 2 and the descriptor ls itself opens for the listing.
  for (int f : open) EXPECT_TRUE(f <= 3) << "inherited descriptor " << f;
}

TEST_F(RunAndWaitTest, APumpThatThrowsLeavesNoZombie) {
  const fs::path marker = dir_ / "done";
  const Text line = "/bin/sh -c \"sleep 0.3; touch '" + marker.string() + "'\"!";
  EXPECT_THROW(RunAndWait(line, 0, [] { throw std::runtime_error("closed meanwhile"); }),
               std::runtime_error);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // reaped all the same
  EXPECT_EQ(errno, ECHILD);
}

#else  // _WIN32

// The real CreateProcessW and the child's own C run-time parse the line: child_probe
// writes back the arguments it received.
class RunAndWaitWindows : public RunAndWaitTest {
 protected:
  static fs::path probe() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path() / "util_test_child.exe";
  }
  // The line that starts the child with the given arguments text.
  Text commandLine(const fs::path& child, const fs::path& out, int sleepMs,
                   const Text& args) const {
    return "\"" + GbkPath(child) + "\" \"" + GbkPath(out) + "\" " + std::to_string(sleepMs) + " " +
           args;
  }
  static std::vector<std::string> received(const fs::path& out) {
    std::ifstream in(out, std::ios::binary);
    const std::string all(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == '\0') {
        parts.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    return parts;
  }
};

TEST_F(RunAndWaitWindows, ArgumentsArriveAsTheSplitterReadsThem) {
  ASSERT_TRUE(fs::exists(probe())) << probe().string();
  struct Case {
    Text args;
    std::vector<Text> parts;  // GBK
  } cases[] = {
      {"a b", {"a", "b"}},
      {"\"x y\"  \tz", {"x y", "z"}},
      {"C:\\t\\a.eml \"C:\\Program Files\\m\\a.eml\"",
       {"C:\\t\\a.eml", "C:\\Program Files\\m\\a.eml"}},
      {"a\\\\\"b c\"", {"a\\b c"}},  // 2n backslashes + quote: n and a toggle
      {"a\\\"b", {"a\"b"}},          // 2n+1: n and a literal quote
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"a\\b\\\\c", {"a\\b\\\\c"}},           // backslashes not before a quote are plain
      {"\"a\"\"b\"", {"a\"b"}},               // "" inside quotes
      {"\"\" x", {"", "x"}},                  // an empty quoted argument
      {"\"a b", {"a b"}},                     // an open quote runs to the end
      {"\"C:\\d\\\\\" y", {"C:\\d\\", "y"}},  // a folder's last backslash doubled before the quote
      {"\"\xB4\xF0\xBE\xED 1\"",
       {"\xB4\xF0\xBE\xED 1"}},  // GBK reaches the child as its characters
      // "\x95\x5C" is one character; its trail byte escapes no quote.
      {"\"\x95\x5C\" q", {"\x95\x5C", "q"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir_ / ("out" + std::to_string(n++));
    const Text line = commandLine(probe(), out, 0, c.args);
    ASSERT_EQ(RunAndWait(line + "!", 0), 0) << line;
    std::vector<std::string> want;
    for (const Text& p : c.parts) want.push_back(Utf8FromGbk(p));
    EXPECT_EQ(received(out), want) << c.args;
    // The splitter that stands in for this parser elsewhere agrees with it.
    const std::vector<Text> split = SplitCommandLine(line);
    ASSERT_GE(split.size(), 3u);
    EXPECT_EQ(std::vector<Text>(split.begin() + 3, split.end()), c.parts) << c.args;
  }
}

TEST_F(RunAndWaitWindows, AWaitedChildsErrorsGoToTheSinkLineByLine) {
  SinkLines sink;
  std::vector<std::string>& lines = sink.lines;
  // More than a pipe holds, written while the parent is waiting.
  const Text line =
      "\"" + GbkPath(probe()) + "\" --stderr 3000 \"msgview: skipped 37 bytes\" second";
  EXPECT_EQ(RunAndWait(line + "!", 0, [] {}), 0);
  ExpectFloodHead(lines);
  EXPECT_EQ(lines.size(), 200u);  // a flood is cut
  // A child not waited for: nothing reaches the sink. (Little output: its console is slow.)
  lines.clear();
  EXPECT_EQ(RunAndWait("\"" + GbkPath(probe()) + "\" --stderr 0 x", 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(lines.empty());
  // The last line, without its line end, arrives too.
  EXPECT_EQ(RunAndWait("\"" + GbkPath(probe()) + "\" --stderr 0 a!", 0), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "no line end"}));
}

TEST_F(RunAndWaitWindows, ProgramInAFolderWithBlanksAndChineseName) {
  const fs::path folder = dir_ / fs::path(u8"Program Files \u7B54\u5377");
  fs::create_directories(folder);
  const fs::path child = folder / "child probe.exe";
  fs::copy_file(probe(), child);
  const fs::path out = folder / "out";
  ASSERT_EQ(RunAndWait(commandLine(child, out, 0, "x") + "!", 0), 0);
  EXPECT_EQ(received(out), std::vector<std::string>{"x"});
}

TEST_F(RunAndWaitWindows, WaitsForTheChildWithBang) {
  const fs::path out = dir_ / "done";
  int pumps = 0;
  EXPECT_EQ(RunAndWait(commandLine(probe(), out, 300, "w") + "!", 0, [&] { ++pumps; }), 0);
  EXPECT_TRUE(fs::exists(out));  // the child has ended
  EXPECT_GT(pumps, 5);           // the window stayed alive while waiting
}

TEST_F(RunAndWaitWindows, ReturnsAtOnceWithoutBang) {
  const fs::path out = dir_ / "done";
  int pumps = 0;
  EXPECT_EQ(RunAndWait(commandLine(probe(), out, 500, "w"), 0, [&] { ++pumps; }), 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(pumps, 0);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!fs::exists(out) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(out));  // it did run
}

TEST_F(RunAndWaitWindows, APumpThatThrowsComesThroughAndTheChildRunsOn) {
  const fs::path out = dir_ / "out";
  EXPECT_THROW(RunAndWait(commandLine(probe(), out, 100, "w") + "!", 0,
                          [] { throw std::runtime_error("closed meanwhile"); }),
               std::runtime_error);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!fs::exists(out) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(received(out), std::vector<std::string>{"w"});
}

TEST_F(RunAndWaitWindows, CannotStart) {
  struct Case {
    Text line;
  } cases[] = {{"!"},
               {""},
               {"   !"},
               {"C:\\nonexistent\\program.exe x!"},
               {"C:\\nonexistent\\program.exe"},
               {"\"\" x"}};
  for (const Case& c : cases) EXPECT_EQ(RunAndWait(c.line, 0), -1) << c.line;
  EXPECT_EQ(RunAndWait(GbkPath(dir_) + "!", 0), -1);  // a folder is no program
}

TEST_F(RunAndWaitWindows, LongCommandLinesAreNotCut) {
  const Text longArg(4000, 'x');
  const fs::path out = dir_ / "len";
  ASSERT_EQ(RunAndWait(commandLine(probe(), out, 0, longArg) + "!", 0), 0);
  EXPECT_EQ(received(out), std::vector<std::string>{longArg});
}

#endif  // _WIN32

TEST(CenteredPlace, TenPixelsAboveTheMiddle) {
  struct Case {
    int W, H, w, h, left, top;
  } cases[] = {
      {800, 512, 449, 121, 176, 186},
      {801, 513, 449, 121, 176, 186},
      {100, 100, 200, 200, -50, -60},
      {0, 0, 3, 3, -1, -11},
  };
  for (const Case& c : cases) {
    const PanelPlace p = CenteredPlace(c.W, c.H, c.w, c.h);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
  }
}

#ifndef _WIN32
// A time limit: a child that ends in time is waited for, one that does not is ended at the
// limit together with what it started, one that cannot start says so.
TEST_F(RunAndWaitTest, TimeLimit) {
  const fs::path marker = dir_ / "done";
  const fs::path pidFile = dir_ / "grandchild";
  const std::vector<LimitCase> cases = {
      {"EndsInTime", "/bin/sh -c \"sleep 0.2; touch '" + marker.string() + "'\"!", 5000,
       RunOutcome::Ended, true},
      {"NeverEnds",
       "/bin/sh -c \"sleep 1000 & echo $! > '" + pidFile.string() + "'; wait; touch '" +
           marker.string() + "'\"",
       700, RunOutcome::TimedOut, false},
      {"CannotStart", "/nonexistent/program x", 5000, RunOutcome::NotStarted, false},
      {"Empty", "!", 5000, RunOutcome::NotStarted, false},
  };
  checkTimeLimits(cases, marker, pidFile, [](const fs::path& pids) {
    std::ifstream in(pids);
    pid_t grandchild = 0;
    ASSERT_TRUE(in >> grandchild);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (::kill(grandchild, 0) == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(grandchild, 0), 0);
  });
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // every child reaped
  EXPECT_EQ(errno, ECHILD);
}

#else

// A time limit on Windows: the child and what it started are ended together (a job).
TEST_F(RunAndWaitWindows, TimeLimit) {
  const fs::path out = dir_ / "out";
  const fs::path pidFile = dir_ / "grandchild";
  const Text child = "\"" + GbkPath(probe()) + "\" ";
  const std::vector<LimitCase> cases = {
      {"EndsInTime", child + "\"" + GbkPath(out) + "\" 200 w!", 5000, RunOutcome::Ended, true},
      {"NeverEnds", child + "--spawn \"" + GbkPath(pidFile) + "\" 60000", 700, RunOutcome::TimedOut,
       false},
      {"CannotStart", "C:\\nonexistent\\program.exe x", 5000, RunOutcome::NotStarted, false},
      {"Empty", "!", 5000, RunOutcome::NotStarted, false},
  };
  checkTimeLimits(cases, out, pidFile, [](const fs::path& pids) {
    DWORD grandchild = 0;
    ASSERT_TRUE(std::ifstream(pids) >> grandchild);
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
    if (h) {
      EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
      CloseHandle(h);
    }
  });
}

TEST_F(RunAndWaitWindows, TimeLimitedChildsErrorsGoToTheSink) {
  SinkLines sink;
  std::vector<std::string>& lines = sink.lines;
  EXPECT_EQ(RunWithTimeLimit("\"" + GbkPath(probe()) + "\" --stderr 1 converted", 0, 20000),
            RunOutcome::Ended);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "converted", "filler-0-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "no line end"}));
}

#endif  // _WIN32

}  // namespace

}  // namespace exam
