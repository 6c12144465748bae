#include "submit/find_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "util/gbk.h"
#include "util/textfile.h"

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

std::vector<Text> Components(const Text& path) {
  std::vector<Text> parts;
  Text part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Depth-first over the components: the exact name first, then the other names of the
// folder that differ only in ASCII case, in name order.
bool Walk(const fs::path& folder, const std::vector<Text>& parts, size_t index, fs::path& found) {
  std::error_code ec;
  if (index == parts.size()) {
    if (fs::is_regular_file(folder, ec)) {
      found = folder;
      return true;
    }
    return false;
  }
  const Text& wanted = parts[index];
  const bool last = index + 1 == parts.size();
  std::vector<Text> candidates;
  const fs::path exact = folder / NativePath(wanted);
  if (fs::exists(exact, ec)) candidates.push_back(wanted);
  if (wanted != "." && wanted != "..") {
    const Text key = AsciiUpper(wanted);
    std::vector<Text> others;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const Text name = GbkPath(it->path().filename());
      if (name != wanted && AsciiUpper(name) == key) others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    candidates.insert(candidates.end(), others.begin(), others.end());
  }
  for (const Text& name : candidates) {
    const fs::path next = folder / NativePath(name);
    if (!last && !fs::is_directory(next, ec)) continue;
    if (Walk(next, parts, index + 1, found)) return true;
  }
  return false;
}

}  // namespace
#endif

Text FindFileIgnoringCase(const Text& path) {
  if (path.empty()) return Text();
  if (FileExists(path)) return path;
#ifdef _WIN32
  // The Windows file systems ignore case already.
  return Text();
#else
  const fs::path start = path[0] == '/' ? fs::path("/") : fs::current_path();
  fs::path found;
  if (!Walk(start, Components(path), 0, found)) return Text();
  return GbkPath(found);
#endif
}
