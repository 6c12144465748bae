#pragma once
// Failures on purpose, for the tests of what a client does when the server fails. Each is
// armed only by a variable in the environment of 'exam-server serve', read once at the first
// use, and compiled in only when the build sets EXAM_SERVER_TEST_HOOKS (the CMake option of
// that name: on for the builds the tests run, off for an installed server). No request can
// arm one.
//
//   EXAM_SERVER_TEST_STORE_FAULT=1   the first batch of two records or more that is stored
//                                    fails once half of its records are written (StoreError)
#include <cstddef>

namespace examserver {

// Called by a storage after it wrote `written` of the `records` of a batch, inside the batch's
// transaction: throws StoreError when the storage fault is armed and due.
void StoreFaultPoint(size_t written, size_t records);

}  // namespace examserver
