#include <gtest/gtest.h>

#include "util/gbk.h"

namespace {

TEST(Gbk, ConvertsBothWays) {
  struct Case {
    std::u16string utf16;
    Text gbk;
  } cases[] = {
      {u"\u5F20\u4E09", "\xD5\xC5\xC8\xFD"},  // 张三
      {u"\u20AC", "\x80"},                    // the euro of code page 936
      {u"abc", "abc"},
      {u"", ""},
      {u"\u7B54\u5377 1", "\xB4\xF0\xBE\xED 1"},  // 答卷
      {u"\uFF01", "\xA3\xA1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GbkFromUtf16(c.utf16), c.gbk);
    EXPECT_EQ(Utf16FromGbk(c.gbk), c.utf16);
  }
}

TEST(Gbk, CharactersGbkLacksBecomeQuestionMarks) {
  struct Case {
    std::u16string utf16;
    Text gbk;
  } cases[] = {
      {u"a\u0E01b", "a?b"},                      // Thai
      {u"\U0001F600x", "?x"},                    // outside the basic plane: one "?" for the pair
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},   // lone high surrogate
      {std::u16string(u"a") + char16_t(0xDC00) + u"b", "a?b"},   // lone low surrogate
      {std::u16string(1, char16_t(0xD83D)), "?"},                // high surrogate at the end
      {u"\u5F20\u0E01\u4E09", "\xD5\xC5?\xC8\xFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkFromUtf16(c.utf16), c.gbk);
}

TEST(Gbk, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    Text gbk;
    std::u16string utf16;
  } cases[] = {
      {"\xFF" "a", u"\uFFFDa"},
      {"a\xD5", u"a\uFFFD"},                  // lead byte at the end
      {"\xD5" "\x7F" "b", u"\uFFFD\x7F" "b"},  // 0x7F is no trail byte: kept as itself
      {"\xD5\xC5\xFF\xC8\xFD", u"\u5F20\uFFFD\u4E09"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16FromGbk(c.gbk), c.utf16);
}

TEST(Gbk, Utf8Conversions) {
  EXPECT_EQ(GbkFromUtf8("\xE5\xBC\xA0\xE4\xB8\x89"), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(Utf8FromGbk("\xD5\xC5\xC8\xFD"), "\xE5\xBC\xA0\xE4\xB8\x89");
  EXPECT_EQ(Utf8FromGbk("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(GbkFromUtf8("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(GbkFromUtf8("a\xF0\x9F\x98\x80" "b"), "a?b");
  EXPECT_EQ(GbkFromUtf8("a\xC3" "b"), "a?b");  // broken UTF-8
  EXPECT_EQ(Utf8FromGbk("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Gbk, NativePathsRoundTrip) {
  const Text gbk = "/tmp/\xB4\xF0\xBE\xED/a.txt";
  const std::filesystem::path native = NativePath(gbk);
#ifndef _WIN32
  EXPECT_EQ(native.native(), "/tmp/\xE7\xAD\x94\xE5\x8D\xB7/a.txt");
#endif
  EXPECT_EQ(GbkPath(native), gbk);
}

}  // namespace
