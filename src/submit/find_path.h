#pragma once
// Attachment paths reach the submission upper-cased (the answer file's head is searched
// in upper case), so on a file system that tells case apart they are looked up again.
#include "util/text.h"

namespace exam {

// The existing file that path names when ASCII letter case is ignored, as a GBK path;
// empty when there is none. An exact match is preferred at every level; among several
// case-insensitive matches the first in name order that leads to a file wins.
Text FindFileIgnoringCase(const Text& path);

}  // namespace exam
