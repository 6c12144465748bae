#include "util/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/atomic_file.h"
#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile_hook.h"

#ifdef _WIN32
#include "util/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace exam {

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

void EnsureFolder(const Text& folder) {
  if (folder.empty() || FolderExists(folder)) return;
  std::error_code ec;
  // One level only: a missing parent is an error.
  if (!std::filesystem::create_directory(NativePath(folder), ec) && ec)
    Fail("Cannot create folder", folder, ec);
  if (!FolderExists(folder))
    Fail("Cannot create folder", folder, std::make_error_code(std::errc::not_a_directory));
}

// The text replaces the file whole; errors name the file as the caller gave it.
void WriteReplacing(const Text& path, const Text& content) {
  const auto hook = [&path](const std::filesystem::path& temp) {
    if (textfile_internal::beforeReplace) textfile_internal::beforeReplace(path, GbkPath(temp));
  };
  const std::optional<ReplaceFailure> failure =
      ReplaceFileAtomically(NativePath(path), content, hook);
  if (!failure) return;
  const char* what =
      failure->step == ReplaceFailure::Step::Write ? "Cannot write file" : "Cannot create file";
  Fail(what, path, failure->error);
}

#ifdef _WIN32

Text ReadWhole(const Text& path) {
  HANDLE h = CreateFileW(NativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace exam
