#pragma once
// An attachment on its way in: written to an unnamed temporary file as it arrives, so that a
// body of many megabytes does not sit in memory, and read back in pieces when it is stored.
#include <cstdint>
#include <filesystem>
#include <string>

namespace examserver {

class SpoolFile {
 public:
  // A file in dir that has no name from the start: nothing is left behind, whatever happens.
  explicit SpoolFile(const std::filesystem::path& dir);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  void append(const char* data, size_t size);  // throws std::runtime_error
  uint64_t size() const { return m_size; }
  // Up to max bytes from offset; fewer only at the end.
  std::string read(uint64_t offset, size_t max) const;

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

}  // namespace examserver
