#include "server/still_reply.h"

namespace exam {

bool IsStillPage(const Text& markup) {
  const Text lower = AsciiLower(markup);
  for (const char* active :
       {"<script", "refresh", "<iframe", "<frame", "<object", "<embed", " on", "javascript:"})
    if (TextPos(active, lower) > 0) return false;
  return true;
}

}  // namespace exam
