#include "util/textfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile_hook.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace textfile_internal {
std::function<void(const Text& path, const Text& tempPath)> beforeReplace;
}

namespace {

// Lines end at CR LF, lone CR or lone LF; each comes out followed by CR LF. A break at the
// very end opens no empty line; the first NUL ends the text.
Text WithCrLfLines(const char* data, size_t size) {
  const void* nul = std::memchr(data, '\0', size);
  if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - data);
  Text out;
  out.reserve(size + size / 16 + 2);
  size_t i = 0;
  size_t lineStart = 0;
  while (i < size) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      out.append(data + lineStart, i - lineStart);
      out += "\r\n";
      i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
      lineStart = i;
    } else {
      ++i;
    }
  }
  if (lineStart < size) {
    out.append(data + lineStart, size - lineStart);
    out += "\r\n";
  }
  return out;
}

std::string Reason(int err) { return std::system_category().message(err); }

[[noreturn]] void Fail(const char* what, const Text& name, int err) {
  throw FileError(std::string(what) + " \"" + name + "\": " + Reason(err));
}

// For errors that come with their own category (errno values from the C library and
// std::filesystem): on Windows the system category holds Win32 codes, not errno values.
[[noreturn]] void Fail(const char* what, const Text& name, const std::error_code& ec) {
  throw FileError(std::string(what) + " \"" + name + "\": " + ec.message());
}

// A name for the temporary file beside the target, unlikely to be taken.
std::string TempSuffix() {
  static std::atomic<unsigned> counter{0};
  const auto t = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return ".~tmp" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(t % 1000000007ULL);
}

void EnsureFolder(const Text& folder) {
  if (folder.empty() || FolderExists(folder)) return;
  std::error_code ec;
  // One level only: a missing parent is an error.
  if (!std::filesystem::create_directory(NativePath(folder), ec) && ec)
    Fail("Cannot create folder", folder, ec);
  if (!FolderExists(folder)) Fail("Cannot create folder", folder, std::make_error_code(std::errc::not_a_directory));
}

#ifdef _WIN32

void WriteReplacing(const Text& path, const Text& content) {
  const std::wstring target = NativePath(path).native();
  for (int attempt = 0;; ++attempt) {
    const std::wstring temp = target + NativePath(TempSuffix()).native();
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS && attempt < 100) continue;
      Fail("Cannot create file", path, static_cast<int>(err));
    }
    const Text tempGbk = GbkPath(temp);
    DWORD err = 0;
    size_t done = 0;
    while (!err && done < content.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
      if (!WriteFile(h, content.data() + done, chunk, &written, nullptr)) err = GetLastError();
      done += written;
    }
    if (!err && !FlushFileBuffers(h)) err = GetLastError();
    CloseHandle(h);
    if (err) {
      DeleteFileW(temp.c_str());
      Fail("Cannot write file", path, static_cast<int>(err));
    }
    try {
      if (textfile_internal::beforeReplace) textfile_internal::beforeReplace(path, tempGbk);
    } catch (...) {
      DeleteFileW(temp.c_str());
      throw;
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      err = GetLastError();
      DeleteFileW(temp.c_str());
      Fail("Cannot create file", path, static_cast<int>(err));
    }
    return;
  }
}

Text ReadWhole(const Text& path) {
  HANDLE h = CreateFileW(NativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("Cannot open file", path, static_cast<int>(GetLastError()));
  Text data;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      Fail("Cannot read file", path, static_cast<int>(err));
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  CloseHandle(h);
  return data;
}

#else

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

void WriteReplacing(const Text& path, const Text& content) {
  const std::string target = NativePath(path).native();
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target + TempSuffix();
    // 0666 less the umask, like any newly created file.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) Fail("Cannot create file", path, errno);
  }
  // Keep the permissions of the file being replaced.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);

  int err = 0;
  if (!WriteAll(fd, content.data(), content.size())) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    Fail("Cannot write file", path, err);
  }
  try {
    if (textfile_internal::beforeReplace) textfile_internal::beforeReplace(path, GbkPath(temp));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    Fail("Cannot create file", path, err);
  }
  // Make the rename itself durable.
  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  const int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

Text ReadWhole(const Text& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail("Cannot open file", path, EISDIR);
  }
  Text data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail("Cannot read file", path, err);
    }
    if (got == 0) break;
    data.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return data;
}

#endif

}  // namespace

void SaveTextFile(const Text& path, const Text& text) {
  EnsureFolder(FolderOf(path));
  WriteReplacing(path, WithCrLfLines(text.data(), text.size()));
}

Text LoadTextFile(const Text& path) {
  const Text data = ReadWhole(path);
  return WithCrLfLines(data.data(), data.size());
}

bool FileExists(const Text& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(NativePath(path), ec);
}

bool FolderExists(const Text& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(NativePath(path), ec);
}
