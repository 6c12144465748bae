// The keys the handlers look at, as the handlers see them.
#include <gtest/gtest.h>

#include <Qt>

#include "app/virtual_key.h"

namespace exam {

namespace {

TEST(VirtualKey, QtKeysBecomeTheHandlersCodes) {
  const struct {
    int qtKey;
    int code;
  } cases[] = {
      {Qt::Key_Return, 13},
      {Qt::Key_Enter, 13},
      {Qt::Key_Escape, 27},
      {Qt::Key_Backspace, 8},
      {Qt::Key_Tab, 9},
      {Qt::Key_Delete, 46},
      {Qt::Key_Left, 37},
      {Qt::Key_Up, 38},
      {Qt::Key_Right, 39},
      {Qt::Key_Down, 40},
      {Qt::Key_A, 65},
      {Qt::Key_Z, 90},
      {Qt::Key_0, 48},
      {Qt::Key_9, 57},
      {Qt::Key_Space, 32},
      // Keys the handlers never look at, and no key at all.
      {Qt::Key_F1, 0},
      {Qt::Key_Home, 0},
      {Qt::Key_Shift, 0},
      {Qt::Key_unknown, 0},
      {0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VirtualKey(c.qtKey), c.code) << "Qt key 0x" << std::hex << c.qtKey;
}

}  // namespace

}  // namespace exam
