#include "util/process.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "util/gbk.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Length of the character at i: two for a GBK double-byte character, so that its trail
// byte is never read as a backslash or quote.
size_t CharLen(const Text& s, size_t i) {
  return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

constexpr auto kPollSleep = std::chrono::milliseconds(5);

std::function<void(const std::string&)>& ChildErrorSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// A child's error output, handed on line by line; a flood is cut, not kept.
class ErrorLines {
 public:
  void add(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        flush();
      } else if (m_line.size() < kLongestLine) {
        m_line += data[i];
      }
    }
  }
  void flush() {
    if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    if (!m_line.empty() && m_lines++ < kMostLines && ChildErrorSink()) ChildErrorSink()(m_line);
    m_line.clear();
  }

 private:
  static constexpr size_t kLongestLine = 4096;
  static constexpr int kMostLines = 200;
  std::string m_line;
  int m_lines = 0;
};

}  // namespace

void SetChildErrorSink(std::function<void(const std::string& line)> sink) { ChildErrorSink() = std::move(sink); }

std::vector<Text> SplitCommandLine(const Text& commandLine) {
  std::vector<Text> out;
  const Text& s = commandLine;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size()) return out;

  // The program name: quotes group and are removed; backslashes are plain characters.
  {
    Text program;
    bool quoted = false;
    while (i < s.size()) {
      const char c = s[i];
      if (!quoted && IsBlank(c)) break;
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      const size_t len = CharLen(s, i);
      program.append(s, i, len);
      i += len;
    }
    out.push_back(program);
  }

  // The arguments, by the rules of the C run-time's command-line parser.
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    Text arg;
    bool quoted = false;
    while (i < s.size()) {
      const char c = s[i];
      if (!quoted && IsBlank(c)) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') {
          ++n;
          ++i;
        }
        if (i < s.size() && s[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';  // an escaped quote
            ++i;
          }
          // With an even count the quote is left for the next round, where it toggles.
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes is one literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      const size_t len = CharLen(s, i);
      arg.append(s, i, len);
      i += len;
    }
    out.push_back(arg);
  }
  return out;
}

#ifdef _WIN32

int RunAndWait(const Text& commandLine, int showMode, const std::function<void()>& pump) {
  Text line = commandLine;
  const bool wait = !line.empty() && line.back() == '!';
  if (wait) line.pop_back();
  if (line.find_first_not_of(" \t") == Text::npos) return -1;

  // A buffer of the size needed: no limit of our own on the line's length.
  const std::u16string u = Utf16FromGbk(line);
  std::wstring buffer(u.begin(), u.end());
  buffer.push_back(L'\0');

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(showMode);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
    return -1;
  CloseHandle(pi.hThread);
  if (wait) {
    while (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
      if (pump) pump();
      std::this_thread::sleep_for(kPollSleep);
    }
  }
  CloseHandle(pi.hProcess);
  return 0;
}

#else

int RunAndWait(const Text& commandLine, int /*showMode*/, const std::function<void()>& pump) {
  Text line = commandLine;
  const bool wait = !line.empty() && line.back() == '!';
  if (wait) line.pop_back();

  const std::vector<Text> parts = SplitCommandLine(line);
  if (parts.empty() || parts.front().empty()) return -1;

  std::vector<std::string> native;
  native.reserve(parts.size());
  for (const Text& p : parts) native.push_back(Utf8FromGbk(p));
  std::vector<char*> argv;
  for (std::string& a : native) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Input from nowhere; output shared; errors shared or, for a child waited for, to the
  // sink; no other descriptor passes to the child.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int errorPipe[2] = {-1, -1};
  if (wait && ChildErrorSink() && ::pipe2(errorPipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
  } else {
    errorPipe[0] = errorPipe[1] = -1;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // A clean signal state and a process group of its own (the child has a console of its own).
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // glibc reports a failed exec in the child as the result of posix_spawnp itself.
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (errorPipe[1] >= 0) ::close(errorPipe[1]);
  ErrorLines errors;
  const auto readErrors = [&errorPipe, &errors] {
    if (errorPipe[0] < 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(errorPipe[0], buffer, sizeof buffer);
      if (got > 0) {
        errors.add(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;  // drained for now (EAGAIN) or closed
    }
  };
  struct CloseOnExit {
    int& fd;
    ~CloseOnExit() {
      if (fd >= 0) ::close(fd);
    }
  } closeErrors{errorPipe[0]};
  if (errorPipe[0] >= 0) ::fcntl(errorPipe[0], F_SETFL, ::fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);
  if (rc != 0) return -1;

  // Nobody waits for this child: a small thread reaps it so it never lingers as a zombie.
  const auto reapLater = [pid] {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  };
  if (!wait) {
    reapLater();
    return 0;
  }

  for (;;) {
    readErrors();
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;  // reaped elsewhere (ECHILD): it has ended
    try {
      if (pump) pump();
    } catch (...) {
      reapLater();
      throw;
    }
    std::this_thread::sleep_for(kPollSleep);
  }
  readErrors();
  errors.flush();
  return 0;
}

#endif
