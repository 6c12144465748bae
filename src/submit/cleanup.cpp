#include "submit/cleanup.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "util/gbk.h"

namespace exam {

namespace fs = std::filesystem;

int DeleteLocalAnswerFiles(const Text& workDir) {
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(NativePath(workDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    if (GbkPath(it->path().filename()).rfind("~tmp", 0) == 0) doomed.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : doomed) {
    std::error_code removeEc;
    if (fs::remove(p, removeEc)) ++removed;
  }
  DeleteConvertedPages(workDir);
  return removed;
}

LocalAnswerFilesDeletion::LocalAnswerFilesDeletion(const Text& workDir)
    : m_thread([workDir] { DeleteLocalAnswerFiles(workDir); }) {}

LocalAnswerFilesDeletion::~LocalAnswerFilesDeletion() {
  if (m_thread.joinable()) m_thread.join();
}

int DeleteConvertedPages(const Text& workDir) {
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(NativePath(workDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_directory(typeEc) || it->is_symlink(typeEc)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::is_regular_file(it->path() / (name + ".eml"), typeEc) ||
        fs::is_regular_file(it->path() / (name + ".htm"), typeEc))
      doomed.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : doomed) {
    std::error_code removeEc;
    if (fs::remove_all(p, removeEc) != static_cast<std::uintmax_t>(-1) && !removeEc) ++removed;
  }
  return removed;
}

}  // namespace exam
