#pragma once
// A batch as its pairs: cut at each ";;", each pair at its first "=" (a pair without "="
// is all key, with an empty value).
#include <vector>

#include "util/text.h"

namespace exam {

struct Pair {
  Text key;
  Text value;
};

// The pairs in order, taken while more than moreThan bytes of the data are left (the form
// page takes them while any is left, the multipart body while more than one is).
std::vector<Pair> SplitPairs(Text data, size_t moreThan = 0);

// The account fields sent with every batch.
struct Account {
  Text database;  // EditDB
  Text uid;       // EditLogname
  Text runid;     // EditPwd
};

}  // namespace exam
