#pragma once
// Path pieces. Both "\" (never a trail byte of a double-byte character) and "/" are
// separators, ":" ends a drive.
#include "util/text.h"

namespace exam {

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

// a + native separator + b.
Text JoinPath(const Text& folder, const Text& name);

// The folder of a path, without a trailing separator except at a root ("C:\b.txt" -> "C:\").
Text FolderOf(const Text& path);
// The folder of a path with its trailing separator; empty when there is none.
Text FolderPathOf(const Text& path);
// The path with its extension replaced by (or, when it has none, followed by) extension.
Text WithExtension(const Text& path, const Text& extension);

}  // namespace exam
