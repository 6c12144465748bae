#include "util/utf8.h"

#include <gtest/gtest.h>

namespace exam {

namespace {

TEST(AppendUtf8, EachLengthAtItsBounds) {
  const struct {
    char32_t cp;
    const char* utf8;
  } cases[] = {
      {U'\0', ""},  // compared with its length below
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x7B54, "\xE7\xAD\x94"},  // 答
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.cp);
    const std::string expected = c.cp == 0 ? std::string("x\0", 2) : "x" + std::string(c.utf8);
    EXPECT_EQ(out, expected) << std::hex << static_cast<unsigned>(c.cp);
  }
}

}  // namespace

}  // namespace exam
