#include "paper/paper_markers.h"

#include "util/gbk.h"

namespace exam {

const Text& PageSeparator() {
  static const Text s = GbkFromUtf8("※※※※※※");
  return s;
}

}  // namespace exam
