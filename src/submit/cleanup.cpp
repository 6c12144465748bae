#include "submit/cleanup.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "util/gbk.h"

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
  return removed;
}
