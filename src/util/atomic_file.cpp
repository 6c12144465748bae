#include "util/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#ifdef _WIN32
#include "util/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace exam {

namespace fs = std::filesystem;

namespace {

// A name for the temporary file beside the target, unlikely to be taken; the sweep of stale
// temporaries (stale_temporaries.h) knows its form.
std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  const auto t =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return ".~tmp" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(t % 1000000007ULL);
}

std::error_code SystemError(int code) { return std::error_code(code, std::system_category()); }

// Removes the fresh file when the hook throws.
template <class Remove>
void RunHook(const std::function<void(const fs::path&)>& beforeReplace, const fs::path& temp,
             Remove remove) {
  if (!beforeReplace) return;
  try {
    beforeReplace(temp);
  } catch (...) {
    remove();
    throw;
  }
}

}  // namespace

#ifdef _WIN32

std::optional<ReplaceFailure> ReplaceFileAtomically(
    const fs::path& target, std::string_view bytes,
    const std::function<void(const fs::path&)>& beforeReplace) {
  using Step = ReplaceFailure::Step;
  for (int attempt = 0;; ++attempt) {
    const fs::path temp = fs::path(target.native() + fs::path(TempSuffix()).native());
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS && attempt < 100) continue;
      return ReplaceFailure{Step::Create, SystemError(static_cast<int>(err)), temp};
    }
    DWORD err = 0;
    size_t done = 0;
    while (!err && done < bytes.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) err = GetLastError();
      done += written;
    }
    if (!err && !FlushFileBuffers(h)) err = GetLastError();
    CloseHandle(h);
    if (err) {
      DeleteFileW(temp.c_str());
      return ReplaceFailure{Step::Write, SystemError(static_cast<int>(err)), temp};
    }
    RunHook(beforeReplace, temp, [&temp] { DeleteFileW(temp.c_str()); });
    if (!MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      err = GetLastError();
      DeleteFileW(temp.c_str());
      return ReplaceFailure{Step::Replace, SystemError(static_cast<int>(err)), temp};
    }
    return std::nullopt;
  }
}

#else

namespace {

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::optional<ReplaceFailure> ReplaceFileAtomically(
    const fs::path& target, std::string_view bytes,
    const std::function<void(const fs::path&)>& beforeReplace) {
  using Step = ReplaceFailure::Step;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = fs::path(target.native() + TempSuffix());
    // 0666 less the umask, like any newly created file; never through a link.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100))
      return ReplaceFailure{Step::Create, SystemError(errno), temp};
  }
  // Keep the permissions of the file being replaced.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(fd, old.st_mode & 07777);

  int err = 0;
  if (!WriteAll(fd, bytes.data(), bytes.size())) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return ReplaceFailure{Step::Write, SystemError(err), temp};
  }
  RunHook(beforeReplace, temp, [&temp] { ::unlink(temp.c_str()); });
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return ReplaceFailure{Step::Replace, SystemError(err), temp};
  }
  // Make the rename itself durable.
  const fs::path parent = target.parent_path();
  const int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

#endif

}  // namespace exam
