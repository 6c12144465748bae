#pragma once
// Whole-file text storage: lines ended by CR LF, GBK, no byte-order mark.
#include <stdexcept>

#include "util/text.h"

namespace exam {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the folder (one level) when missing, then replaces the file atomically with the
// text, every line break written as CR LF; the first NUL ends the text. Throws FileError.
void SaveTextFile(const Text& path, const Text& text);

// The file's lines, each followed by CR LF; the first NUL ends it. Throws FileError.
Text LoadTextFile(const Text& path);

bool FileExists(const Text& path);    // a file, not a folder
bool FolderExists(const Text& path);  // a folder

}  // namespace exam
