#include "test_hooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "store/store.h"

namespace examserver {

void StoreFaultPoint(size_t written, size_t records) {
#ifdef EXAM_SERVER_TEST_HOOKS
  static std::atomic<bool> armed{[] {
    const char* v = std::getenv("EXAM_SERVER_TEST_STORE_FAULT");
    return v && std::strcmp(v, "1") == 0;
  }()};
  if (records < 2 || written != records / 2) return;
  bool expected = true;
  if (armed.compare_exchange_strong(expected, false))
    throw StoreError("storage failure injected half-way through a batch (test hook)");
#else
  (void)written;
  (void)records;
#endif
}

}  // namespace examserver
