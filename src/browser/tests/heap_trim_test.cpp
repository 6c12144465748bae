// The heap a page change freed goes back to the system a moment later.
#include "browser/heap_trim.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace exam;

namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

#ifdef __GLIBC__
TEST(HeapTrim, WhatWasFreedGoesBackAfterTheDelayAndNotBefore) {
  // Blocks small enough to come from the C library's heap; the last stays in use, so that
  // freeing the others cannot shrink the heap by itself.
  std::vector<void*> blocks;
  for (int i = 0; i < 400; ++i) {
    blocks.push_back(std::malloc(64 * 1024));
    std::memset(blocks.back(), 1, 64 * 1024);
  }
  const long filled = ResidentKb();
  for (size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
  ASSERT_GT(ResidentKb(), filled - 5000) << "the C library gave the blocks back by itself";

  TrimFreedHeapSoon(300);
  TrimFreedHeapSoon(300);  // a second view of the same page change
  QTest::qWait(50);
  EXPECT_GT(ResidentKb(), filled - 5000) << "given back before the delay";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ResidentKb() < filled - 20000; }, 3000))
      << "still held: " << filled - ResidentKb() << " kB given back";
  std::free(blocks.back());
}
#endif

}  // namespace
