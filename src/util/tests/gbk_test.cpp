#include "util/gbk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace exam {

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
      {u"a\u0E01b", "a?b"},    // Thai
      {u"\U0001F600x", "?x"},  // outside the basic plane: one "?" for the pair
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},  // lone high surrogate
      {std::u16string(u"a") + char16_t(0xDC00) + u"b", "a?b"},  // lone low surrogate
      {std::u16string(1, char16_t(0xD83D)), "?"},               // high surrogate at the end
      {u"\u5F20\u0E01\u4E09", "\xD5\xC5?\xC8\xFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkFromUtf16(c.utf16), c.gbk);
}

TEST(Gbk, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    Text gbk;
    std::u16string utf16;
  } cases[] = {
      {"\xFF"
       "a",
       u"\uFFFDa"},
      {"a\xD5", u"a\uFFFD"},  // lead byte at the end
      {"\xD5"
       "\x7F"
       "b",
       u"\uFFFD\x7F"
       "b"},  // 0x7F is no trail byte: kept as itself
      {"\xD5\xC5\xFF\xC8\xFD", u"\u5F20\uFFFD\u4E09"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16FromGbk(c.gbk), c.utf16);
}

TEST(Gbk, Utf8Conversions) {
  EXPECT_EQ(GbkFromUtf8("\xE5\xBC\xA0\xE4\xB8\x89"), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(Utf8FromGbk("\xD5\xC5\xC8\xFD"), "\xE5\xBC\xA0\xE4\xB8\x89");
  EXPECT_EQ(Utf8FromGbk("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(GbkFromUtf8("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(GbkFromUtf8("a\xF0\x9F\x98\x80"
                        "b"),
            "a?b");
  EXPECT_EQ(GbkFromUtf8("a\xC3"
                        "b"),
            "a?b");  // broken UTF-8
  EXPECT_EQ(Utf8FromGbk("a\xFF"), "a\xEF\xBF\xBD");
}

// The Windows branch converts with code page 936, the Linux branch with glibc's GBK: the
// client and the server must read every character alike. Every double-byte code is decoded
// and encoded again; the assigned characters are pinned by their number and a hash of the
// whole mapping, the same on both. Code page 936 also maps the user-defined rows to private
// use (U+E000 to U+F8FF), which glibc leaves undefined; those must at least round-trip.
TEST(Gbk, EveryDoubleByteCodeTheSameOnEveryPlatform) {
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a over code and character
  const auto mix = [&hash](unsigned v) {
    hash ^= v;
    hash *= 1099511628211ULL;
  };
  int assigned = 0;
  std::vector<std::string> wrong;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const Text code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string u = Utf16FromGbk(code);
      char name[8];
      std::snprintf(name, sizeof name, "%02X%02X", lead, trail);
      if (u.size() == 1 && u[0] != 0xFFFD) {
        if (GbkFromUtf16(u) != code) wrong.push_back(std::string(name) + " does not come back");
        if (u[0] >= 0xE000 && u[0] <= 0xF8FF) continue;
        ++assigned;
        mix(lead << 8 | trail);
        mix(u[0]);
      } else if (u.size() != 2 || u[0] != 0xFFFD) {
        wrong.push_back(std::string(name) +
                        " is neither one character nor a replacement and its trail");
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " codes, first "
                             << (wrong.empty() ? "" : wrong.front());
  EXPECT_EQ(assigned, 21791);
  EXPECT_EQ(hash, 7516840738111898504ULL);
}

// The other way: every character of the basic plane but surrogates and private use encodes
// to the same bytes with both converters ("?" where GBK lacks it).
TEST(Gbk, EveryCharacterEncodesTheSameOnEveryPlatform) {
  uint64_t hash = 14695981039346656037ULL;
  int encoded = 0;
  for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || (u >= 0xE000 && u <= 0xF8FF)) continue;
    const Text gbk = GbkFromUtf16(std::u16string(1, static_cast<char16_t>(u)));
    if (gbk != "?") ++encoded;
    for (const unsigned char c : gbk) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
    hash ^= 0x100;  // one character's end
    hash *= 1099511628211ULL;
  }
  EXPECT_EQ(encoded, 21792);  // the assigned characters and the euro
  EXPECT_EQ(hash, 1510656001019728235ULL);
}

TEST(Gbk, NativePathsRoundTrip) {
  // "\x95\x5C" is one character whose trail byte is a backslash: it must stay inside its
  // name, not split the path.
  struct Case {
    Text gbk;
    std::u8string native;  // what the system is handed, as UTF-8
    std::u8string fileName;
  } cases[] = {
      {"/tmp/\xB4\xF0\xBE\xED/a.txt", u8"/tmp/\u7B54\u5377/a.txt", u8"a.txt"},
      {"C:\\\xB4\xF0\xBE\xED\\\x95\x5C.itxt", u8"C:\\\u7B54\u5377\\\u661E.itxt", u8"\u661E.itxt"},
      {"C:\\d\\\x81\x5C", u8"C:\\d\\\u4E57", u8"\u4E57"},
      {"\\\\server\\\xB4\xF0\xBE\xED\\a b.txt", u8"\\\\server\\\u7B54\u5377\\a b.txt", u8"a b.txt"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path native = NativePath(c.gbk);
    EXPECT_EQ(native, std::filesystem::path(c.native)) << c.gbk;
    EXPECT_EQ(GbkPath(native), c.gbk);
#ifdef _WIN32
    // Only Windows reads "\" as a separator.
    EXPECT_EQ(native.filename(), std::filesystem::path(c.fileName)) << c.gbk;
#endif
  }
}

}  // namespace

}  // namespace exam
