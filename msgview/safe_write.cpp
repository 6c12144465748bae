#include "safe_write.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "util/atomic_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace msgview {

using exam::ReplaceFailure;
using exam::ReplaceFileAtomically;

namespace {

#ifdef _WIN32
int OpenNew(const std::filesystem::path& file) {
  int fd = -1;
  _wsopen_s(&fd, file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  return fd;
}
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
    int n = _write(fd, bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
int CloseFile(int fd) { return _close(fd); }
#else
int OpenNew(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
int CloseFile(int fd) { return ::close(fd); }
#endif

NewFile Write(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
  int fd = OpenNew(file);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::Exists;
    error = std::strerror(errno);
    return NewFile::Failed;
  }
  bool ok = WriteAll(fd, bytes);
  int saved = errno;
  if (CloseFile(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    error = std::strerror(saved);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return NewFile::Failed;
  }
  return NewFile::Created;
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

NewFile WriteNewFile(const std::filesystem::path& file, std::string_view bytes,
                     std::string& error) {
  return Write(file, bytes, error);
}

void ReplaceFile(const std::filesystem::path& file, std::string_view bytes) {
  const std::optional<ReplaceFailure> failure = ReplaceFileAtomically(file, bytes);
  if (!failure) return;
  if (failure->step == ReplaceFailure::Step::Replace)
    throw std::runtime_error("cannot replace " + PathText(file) + ": " + failure->error.message());
  throw std::runtime_error("cannot write " + PathText(failure->temp) + ": " +
                           failure->error.message());
}

}  // namespace msgview
