#include "transport/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace examserver {

SpoolFile::SpoolFile(const std::filesystem::path& dir) {
#ifdef O_TMPFILE
  m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (m_fd < 0) {
    std::string tmpl = (dir / "exam-server-upload-XXXXXX").string();
    m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (m_fd >= 0) ::unlink(tmpl.c_str());
  }
  if (m_fd < 0)
    throw std::runtime_error("cannot create an upload file in " + dir.string() + ": " +
                             std::strerror(errno));
}

SpoolFile::~SpoolFile() {
  if (m_fd >= 0) ::close(m_fd);
}

void SpoolFile::append(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(m_fd, data, size, static_cast<off_t>(m_size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("upload file: ") + std::strerror(errno));
    data += n;
    size -= static_cast<size_t>(n);
    m_size += static_cast<uint64_t>(n);
  }
}

std::string SpoolFile::read(uint64_t offset, size_t max) const {
  std::string out(max, '\0');
  size_t got = 0;
  while (got < max) {
    ssize_t n = ::pread(m_fd, out.data() + got, max - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("upload file: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace examserver
