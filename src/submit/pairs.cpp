#include "submit/pairs.h"

namespace exam {

std::vector<Pair> SplitPairs(Text data, size_t moreThan) {
  std::vector<Pair> pairs;
  while (data.size() > moreThan) {
    Text pair = CutToken(data, ";;");
    Pair p;
    p.key = CutToken(pair, "=");
    p.value = pair;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

}  // namespace exam
