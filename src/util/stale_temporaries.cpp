#include "util/stale_temporaries.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "util/gbk.h"

#ifdef _WIN32
#include "util/win32.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace exam {

namespace fs = std::filesystem;

namespace {

bool Digits(const Text& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool OwnProcess(unsigned long pid) {
#ifdef _WIN32
  return pid == GetCurrentProcessId();
#else
  return pid == static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

unsigned long TemporaryOwner(const Text& fileName) {
  const size_t at = fileName.rfind(".~tmp");
  if (at == Text::npos || at == 0) return 0;
  const size_t pidFrom = at + 5;
  const size_t dash1 = fileName.find('-', pidFrom);
  if (dash1 == Text::npos) return 0;
  const size_t dash2 = fileName.find('-', dash1 + 1);
  if (dash2 == Text::npos) return 0;
  if (!Digits(fileName, pidFrom, dash1) || !Digits(fileName, dash1 + 1, dash2) ||
      !Digits(fileName, dash2 + 1, fileName.size()) || dash1 - pidFrom > 10)
    return 0;
  return std::stoul(fileName.substr(pidFrom, dash1 - pidFrom));
}

bool ProcessRuns(unsigned long pid) {
  if (pid == 0) return false;
  if (OwnProcess(pid)) return true;
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  if (pid > static_cast<unsigned long>(INT32_MAX)) return false;
  // Another user's process answers EPERM: it runs.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

int RemoveStaleTemporaries(const Text& folder) {
  std::vector<fs::path> doomed;
  const auto scan = [&doomed](const fs::path& dir, bool descend, auto& self) -> void {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeEc;
      if (it->is_directory(typeEc)) {
        if (descend && !it->is_symlink(typeEc)) self(it->path(), false, self);
        continue;
      }
      if (!it->is_regular_file(typeEc)) continue;
      const unsigned long owner = TemporaryOwner(GbkPath(it->path().filename()));
      // Our own number: at start no save of ours is under way, so it is a dead process's
      // whose number came round again.
      if (owner != 0 && (OwnProcess(owner) || !ProcessRuns(owner))) doomed.push_back(it->path());
    }
  };
  scan(NativePath(folder), true, scan);
  int removed = 0;
  for (const fs::path& p : doomed) {
    std::error_code ec;
    if (fs::remove(p, ec)) ++removed;
  }
  return removed;
}

}  // namespace exam
