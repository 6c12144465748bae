#include "util/paths.h"

namespace exam {

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }
bool IsSeparator(char c) { return IsSlash(c) || c == ':'; }

struct LastMark {
  size_t pos = Text::npos;      // 0-based position of the last mark found
  bool afterSeparator = false;  // the character before it is itself a separator
};

// Walks the path character by character, so that the trail byte of a double-byte
// character (which may have the value of "\") is never taken for a mark.
LastMark FindLast(const Text& path, bool withDot) {
  LastMark last;
  bool prevSeparator = false;
  size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      prevSeparator = false;
      i += 2;
      continue;
    }
    if (IsSeparator(c) || (withDot && c == '.')) {
      last.pos = i;
      last.afterSeparator = prevSeparator;
    }
    prevSeparator = IsSeparator(c);
    ++i;
  }
  return last;
}

}  // namespace

Text JoinPath(const Text& folder, const Text& name) { return folder + kPathSep + name; }

Text FolderOf(const Text& path) {
  const LastMark last = FindLast(path, false);
  if (last.pos == Text::npos) return Text();
  // A separator right after a root ("C:\", "\\", "/") stays; any other is dropped.
  if (last.pos > 0 && IsSlash(path[last.pos]) && !last.afterSeparator)
    return path.substr(0, last.pos);
  return path.substr(0, last.pos + 1);
}

Text FolderPathOf(const Text& path) {
  const LastMark last = FindLast(path, false);
  if (last.pos == Text::npos) return Text();
  return path.substr(0, last.pos + 1);
}

Text WithExtension(const Text& path, const Text& extension) {
  const LastMark last = FindLast(path, true);
  if (last.pos != Text::npos && path[last.pos] == '.') return path.substr(0, last.pos) + extension;
  return path + extension;
}

}  // namespace exam
