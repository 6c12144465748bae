#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/gbk.h"
#include "util/text.h"

namespace exam {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("submit-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // GBK text of the folder, or of a path inside it (the name given in UTF-8).
  Text text() const { return GbkPath(m_path); }
  Text text(const std::string& utf8Name) const {
    return GbkPath((m_path / utf8Path(utf8Name)).make_preferred());
  }

  // Writes raw bytes to a file inside the folder (folders created as needed).
  Text write(const std::string& utf8Name, const std::string& bytes) const {
    const std::filesystem::path p = (m_path / utf8Path(utf8Name)).make_preferred();
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return GbkPath(p);
  }

 private:
  // A narrow path is taken in the ANSI code page on Windows: the names here are UTF-8.
  static std::filesystem::path utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  std::filesystem::path m_path;
};

}  // namespace exam
