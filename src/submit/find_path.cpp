#include "submit/find_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "util/gbk.h"
#include "util/textfile.h"

namespace exam {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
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
#endif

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
  std::vector<Text> others;
  bool listedExact = false;
  if (wanted != "." && wanted != "..") {
    const Text key = AsciiUpper(wanted);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const Text name = GbkPath(it->path().filename());
      if (name == wanted)
        listedExact = true;
      else if (AsciiUpper(name) == key)
        others.push_back(name);
    }
    std::sort(others.begin(), others.end());
  }
#ifdef _WIN32
  // The file system ignores case, so the upper-cased name "exists" too: take the names as
  // the folder lists them, so that the path comes back spelt as stored, and the name as
  // given only where the folder cannot be listed (a share's root).
  if (listedExact || (others.empty() && fs::exists(exact, ec))) candidates.push_back(wanted);
#else
  if (listedExact || fs::exists(exact, ec)) candidates.push_back(wanted);
#endif
  candidates.insert(candidates.end(), others.begin(), others.end());
  for (const Text& name : candidates) {
    const fs::path next = folder / NativePath(name);
    if (!last && !fs::is_directory(next, ec)) continue;
    if (Walk(next, parts, index + 1, found)) return true;
  }
  return false;
}

}  // namespace

Text FindFileIgnoringCase(const Text& path) {
  if (path.empty()) return Text();
#ifdef _WIN32
  // Found whatever the case, but spelt as stored: the name goes on to the server.
  if (!FileExists(path)) return Text();
  const fs::path native = NativePath(path);
  std::vector<Text> parts;
  for (const fs::path& part : native.relative_path())
    if (!part.empty()) parts.push_back(GbkPath(part));
  std::error_code ec;
  Text root = native.has_root_path() ? GbkPath(native.root_path()) : GbkPath(fs::current_path(ec));
  if (root.size() >= 2 && root[1] == ':')
    root = AsciiUpper(root.substr(0, 1)) + root.substr(1);  // "C:", as listed
  const fs::path start = NativePath(root);
  fs::path found;
  if (!Walk(start, parts, 0, found)) return path;
  return GbkPath(found);
#else
  if (FileExists(path)) return path;
  const fs::path start = path[0] == '/' ? fs::path("/") : fs::current_path();
  fs::path found;
  if (!Walk(start, Components(path), 0, found)) return Text();
  return GbkPath(found);
#endif
}

}  // namespace exam
