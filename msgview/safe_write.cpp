#include "safe_write.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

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
bool Flush(int fd) { return _commit(fd) == 0; }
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
bool Flush(int fd) { return ::fsync(fd) == 0; }
int CloseFile(int fd) { return ::close(fd); }
#endif

NewFile Write(const std::filesystem::path& file, std::string_view bytes, bool flush,
              std::string& error) {
  int fd = OpenNew(file);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::Exists;
    error = std::strerror(errno);
    return NewFile::Failed;
  }
  bool ok = WriteAll(fd, bytes) && (!flush || Flush(fd));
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

NewFile WriteNewFile(const std::filesystem::path& file, std::string_view bytes,
                     std::string& error) {
  return Write(file, bytes, false, error);
}

void ReplaceFile(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path folder = file.parent_path();
  std::string error;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path temp = folder / ("~msgview-" + std::to_string(attempt) + ".tmp");
    NewFile result = Write(temp, bytes, true, error);
    if (result == NewFile::Exists) continue;
    if (result == NewFile::Failed) {
      throw std::runtime_error("cannot write " + PathText(temp) + ": " + error);
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw std::runtime_error("cannot replace " + PathText(file) + ": " + ec.message());
    }
    return;
  }
  throw std::runtime_error("cannot find a free temporary name in " + PathText(folder));
}

}  // namespace msgview
