#include "util/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "util/gbk.h"

#ifdef _WIN32
#include "util/win32.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace exam {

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
    // Every CR before the line end: a Windows child's text-mode output doubles the one it wrote.
    while (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    if (!m_line.empty() && m_lines++ < kMostLines && ChildErrorSink()) ChildErrorSink()(m_line);
    m_line.clear();
  }

 private:
  static constexpr size_t kLongestLine = 4096;
  static constexpr int kMostLines = 200;
  std::string m_line;
  int m_lines = 0;
};

// A waited child's error output, read through a pipe and handed on line by line. Opened only
// when a sink takes the lines; otherwise the child shares our error output.
class ErrorPipe {
 public:
  ErrorPipe() = default;
  ErrorPipe(const ErrorPipe&) = delete;
  ErrorPipe& operator=(const ErrorPipe&) = delete;
  ~ErrorPipe();
  bool open();
#ifdef _WIN32
  HANDLE writeEnd() const { return m_write; }
#else
  int writeEnd() const { return m_fd[1]; }
#endif
  // After the start: only the child holds the write end, so the pipe closes when it ends.
  void started();
  // What the child has written so far.
  void read();
  // The rest, once the child has ended.
  void finish() {
    read();
    m_lines.flush();
  }

 private:
  void closeWrite();
#ifdef _WIN32
  HANDLE m_read = nullptr;
  HANDLE m_write = nullptr;
#else
  int m_fd[2] = {-1, -1};
#endif
  ErrorLines m_lines;
};

// A command line ending in "!" asks to be waited for; the mark is no part of the command.
bool CutWaitMark(Text& line) {
  const bool wait = !line.empty() && line.back() == '!';
  if (wait) line.pop_back();
  return wait;
}

}  // namespace

void SetChildErrorSink(std::function<void(const std::string& line)> sink) {
  ChildErrorSink() = std::move(sink);
}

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

namespace {

// The write end is the one handle the child inherits.
ErrorPipe::~ErrorPipe() {
  closeWrite();
  if (m_read) CloseHandle(m_read);
}

bool ErrorPipe::open() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!ChildErrorSink() || !CreatePipe(&m_read, &m_write, &inheritable, 0)) return false;
  SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

void ErrorPipe::started() { closeWrite(); }

void ErrorPipe::closeWrite() {
  if (m_write) CloseHandle(m_write);
  m_write = nullptr;
}

void ErrorPipe::read() {
  if (!m_read) return;
  char chunk[4096];
  DWORD waiting = 0;
  while (PeekNamedPipe(m_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    DWORD got = 0;
    if (!ReadFile(m_read, chunk, std::min<DWORD>(waiting, sizeof chunk), &got, nullptr) || got == 0)
      break;
    m_lines.add(chunk, got);
  }
}

// Starts the line (no "!"), suspended when asked, so that it can join a job before it runs;
// with an error pipe, its error output goes there and the pipe is all it inherits.
bool StartProcess(const Text& line, int showMode, bool suspended, PROCESS_INFORMATION& pi,
                  ErrorPipe* errors = nullptr) {
  if (line.find_first_not_of(" \t") == Text::npos) return false;
  // A buffer of the size needed: no limit of our own on the line's length.
  const std::u16string u = Utf16FromGbk(line);
  std::wstring buffer(u.begin(), u.end());
  buffer.push_back(L'\0');

  STARTUPINFOEXW six{};
  STARTUPINFOW& si = six.StartupInfo;
  si.cb = sizeof six;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(showMode);
  DWORD flags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | (suspended ? CREATE_SUSPENDED : 0);
  std::vector<char> attributeBuffer;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  HANDLE errorWrite = errors ? errors->writeEnd() : nullptr;
  if (errorWrite) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributeBuffer.resize(size);
    attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &errorWrite,
                                  sizeof errorWrite, nullptr, nullptr)) {
      six.lpAttributeList = attributes;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
      si.dwFlags |= STARTF_USESTDHANDLES;
      si.hStdError = errorWrite;
    } else {
      attributes = nullptr;
      errorWrite = nullptr;  // no list to keep the child from our other handles: no pipe
    }
  }
  pi = PROCESS_INFORMATION{};
  const bool started =
      CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, errorWrite ? TRUE : FALSE, flags,
                     nullptr, nullptr, &si, &pi) != 0;
  if (attributes) DeleteProcThreadAttributeList(attributes);
  if (errors) errors->started();
  return started;
}

}  // namespace

RunOutcome RunWithTimeLimit(const Text& commandLine, int showMode, int limitMs,
                            const std::function<void()>& pump) {
  Text line = commandLine;
  CutWaitMark(line);
  // A job holds the child and whatever it starts, so that all of them can be ended at once;
  // closing the last handle ends them too, should we be left by an exception.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  ErrorPipe errorPipe;
  PROCESS_INFORMATION pi{};
  if (!StartProcess(line, showMode, true, pi, errorPipe.open() ? &errorPipe : nullptr)) {
    if (job) CloseHandle(job);
    return RunOutcome::NotStarted;
  }
  if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
    CloseHandle(job);  // in a job of its own that allows no other: ended alone at the limit
    job = nullptr;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limitMs < 0 ? 0 : limitMs);
  RunOutcome outcome = RunOutcome::Ended;
  try {
    while (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
      errorPipe.read();
      if (GetTickCount64() >= deadline) {
        outcome = RunOutcome::TimedOut;
        if (job)
          TerminateJobObject(job, 1);
        else
          TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        break;
      }
      if (pump) pump();
      std::this_thread::sleep_for(kPollSleep);
    }
  } catch (...) {
    // Nobody waits for its work any more: closing the job ends the child and its own.
    if (job)
      CloseHandle(job);
    else
      TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    throw;
  }
  errorPipe.finish();
  CloseHandle(pi.hProcess);
  if (job) CloseHandle(job);
  return outcome;
}

int RunAndWait(const Text& commandLine, int showMode, const std::function<void()>& pump) {
  Text line = commandLine;
  const bool wait = CutWaitMark(line);
  ErrorPipe errorPipe;
  PROCESS_INFORMATION pi{};
  if (!StartProcess(line, showMode, false, pi, wait && errorPipe.open() ? &errorPipe : nullptr))
    return -1;
  CloseHandle(pi.hThread);
  if (wait) {
    try {
      while (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        errorPipe.read();
        if (pump) pump();
        std::this_thread::sleep_for(kPollSleep);
      }
    } catch (...) {
      CloseHandle(pi.hProcess);  // the window may go on for hours: no handle left behind
      throw;
    }
    errorPipe.finish();
  }
  CloseHandle(pi.hProcess);
  return 0;
}

#else

namespace {

ErrorPipe::~ErrorPipe() {
  closeWrite();
  if (m_fd[0] >= 0) ::close(m_fd[0]);
}

bool ErrorPipe::open() { return ChildErrorSink() && ::pipe2(m_fd, O_CLOEXEC) == 0; }

void ErrorPipe::started() {
  closeWrite();
  if (m_fd[0] >= 0) ::fcntl(m_fd[0], F_SETFL, ::fcntl(m_fd[0], F_GETFL) | O_NONBLOCK);
}

void ErrorPipe::read() {
  if (m_fd[0] < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(m_fd[0], buffer, sizeof buffer);
    if (got > 0) {
      m_lines.add(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // drained for now (EAGAIN) or closed
  }
}

void ErrorPipe::closeWrite() {
  if (m_fd[1] >= 0) ::close(m_fd[1]);
  m_fd[1] = -1;
}

// Starts the line (no "!") in a process group of its own; 0 when it cannot be started.
// With an open error pipe, the child's error output goes into it.
pid_t Spawn(const Text& line, ErrorPipe* errors = nullptr) {
  const std::vector<Text> parts = SplitCommandLine(line);
  if (parts.empty() || parts.front().empty()) return 0;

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
  // Input from nowhere; output shared; errors shared or to the pipe; no other descriptor
  // passes to the child.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (errors && errors->open()) posix_spawn_file_actions_adddup2(&actions, errors->writeEnd(), 2);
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
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // glibc reports a failed exec in the child as the result of posix_spawnp itself.
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (errors) errors->started();
  return rc == 0 ? pid : 0;
}

// Nobody waits for this child: a small thread reaps it so it never lingers as a zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

RunOutcome RunWithTimeLimit(const Text& commandLine, int /*showMode*/, int limitMs,
                            const std::function<void()>& pump) {
  Text line = commandLine;
  CutWaitMark(line);
  ErrorPipe errors;
  const pid_t pid = Spawn(line, &errors);
  if (pid == 0) return RunOutcome::NotStarted;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
  for (;;) {
    errors.read();
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {  // ended (or reaped elsewhere: ended too)
      errors.finish();
      return RunOutcome::Ended;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The child leads a process group of its own: what it started goes with it.
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      errors.finish();
      return RunOutcome::TimedOut;
    }
    try {
      if (pump) pump();
    } catch (...) {
      ::kill(-pid, SIGKILL);  // nobody waits for its page any more
      ReapLater(pid);
      throw;
    }
    std::this_thread::sleep_for(kPollSleep);
  }
}

int RunAndWait(const Text& commandLine, int /*showMode*/, const std::function<void()>& pump) {
  Text line = commandLine;
  const bool wait = CutWaitMark(line);
  ErrorPipe errors;
  const pid_t pid = Spawn(line, wait ? &errors : nullptr);
  if (pid == 0) return -1;
  const auto reapLater = [pid] { ReapLater(pid); };
  if (!wait) {
    reapLater();
    return 0;
  }

  for (;;) {
    errors.read();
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
  errors.finish();
  return 0;
}

#endif

}  // namespace exam
