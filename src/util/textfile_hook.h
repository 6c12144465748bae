#pragma once
// Seam for tests of SaveTextFile: called after the temporary file has been written and
// flushed, just before it replaces the target. A test may throw from it to play a crash
// at the worst moment. Empty in the program.
#include <functional>

#include "util/text.h"

namespace exam {

namespace textfile_internal {
// Arguments: the target path and the temporary file's native path, both as GBK text.
extern std::function<void(const Text& path, const Text& tempPath)> beforeReplace;
}  // namespace textfile_internal

}  // namespace exam
