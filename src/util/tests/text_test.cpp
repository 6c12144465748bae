#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace exam {

namespace {

TEST(TextPos, FindsFirstOccurrenceOrZero) {
  struct Case {
    Text pattern, text;
    int pos;
  } cases[] = {
      {"b", "abcb", 2},
      {"abc", "abc", 1},
      {"c", "abc", 3},
      {"x", "abc", 0},
      {"", "abc", 0},
      {"abcd", "abc", 0},
      {"", "", 0},
      {"A", "abc", 0},
      // Not multi-byte aware: a match may begin on a trail byte.
      {"\\", "\x95\x5C", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextPos(c.pattern, c.text), c.pos) << c.pattern << " in " << c.text;
}

TEST(SubText, ClampsStartAndCount) {
  struct Case {
    int start, count;
    Text result;
  } cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {0, 2, "ab"}, {-5, 1, "a"},   {5, 1, "e"},
      {6, 1, ""},    {3, 0, ""},   {3, -1, ""},  {4, 100, "de"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SubText("abcde", c.start, c.count), c.result) << c.start << "," << c.count;
}

TEST(CutToken, WalksADottedAddress) {
  Text source = "192.168.1.23";
  EXPECT_EQ(CutToken(source, "."), "192");
  EXPECT_EQ(source, "168.1.23");
  EXPECT_EQ(CutToken(source, "."), "168");
  EXPECT_EQ(CutToken(source, "."), "1");
  EXPECT_EQ(source, "23");
  EXPECT_EQ(CutToken(source, "."), "23");
  EXPECT_EQ(source, "");
  EXPECT_EQ(CutToken(source, "."), "");
  EXPECT_EQ(source, "");
}

TEST(CutToken, EdgesOfTheDelimiter) {
  struct Case {
    Text source, delimiter, head, rest;
  } cases[] = {
      {"a;;b", ";;", "a", "b"},   {";;b", ";;", "", "b"}, {"a;;", ";;", "a", ""},
      {"abc", ";;", "abc", ""},   {"abc", "", "abc", ""}, {"", ";", "", ""},
      {"a;b;c", ";", "a", "b;c"},
  };
  for (const Case& c : cases) {
    Text source = c.source;
    EXPECT_EQ(CutToken(source, c.delimiter), c.head) << c.source;
    EXPECT_EQ(source, c.rest) << c.source;
  }
}

TEST(ValueAfter, TerminatorFallbackAndLimits) {
  struct Case {
    Text source, marker, terminator, value;
  } cases[] = {
      {",dept=7,time=x", ",dept=", ",", "7"},
      {",dept=7,time=x", ",name=", ",", ""},
      {"a=1> b", "a=", ",", "1"},
      {"a=12", "a=", ",", "12"},
      {"a=1,b a=2,", "a=", ",", "1"},
      {"a=1,", "", ",", ""},
      {"a=1>2,", "a=", "", "1"},
      {"a=,", "a=", ",", ""},
      {"x=1,2>", "x=", ",", "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValueAfter(c.source, c.marker, c.terminator), c.value) << c.source;
}

TEST(ValueAfter, TerminatorIsSearchedBeforeTheTagClose) {
  // ">" only counts when the terminator is missing.
  EXPECT_EQ(ValueAfter("v=a>b;", "v=", ";"), "a>b");
}

TEST(ValueAfter, CutsAt32767Bytes) {
  const Text longValue(40000, 'x');
  EXPECT_EQ(ValueAfter("m=" + longValue, "m=", ","), Text(32767, 'x'));
  // A terminator past the window is not seen.
  EXPECT_EQ(ValueAfter("m=" + longValue + ",", "m=", ","), Text(32767, 'x'));
}

TEST(ReplaceAll, CasesOfTheScan) {
  struct Case {
    Text text, pattern, replacement, result;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"", "a", "y", ""},
      {"abab", "ab", "abab", "abababab"},
      {"a-b-c", "-", "", "abc"},
      {"AaA", "a", "x", "AxA"},
      // The scan ends at the first NUL; the rest is kept as it is.
      {Text("a-b\0-c", 6), "-", "+", Text("a+b\0-c", 6)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result) << c.text;
}

TEST(ReplaceAll, NeverMatchesOnATrailByte) {
  // 0x95 0x5C is one Chinese character whose trail byte has the value of "\".
  EXPECT_EQ(ReplaceAll("\x95\x5C"
                       "a\\b",
                       "\\", "/"),
            "\x95\x5C"
            "a/b");
  // Trail byte with the value of a letter: "\xB0\x41" is one character.
  EXPECT_EQ(ReplaceAll("\xB0\x41"
                       "A",
                       "A", "z"),
            "\xB0\x41"
            "z");
  // A pattern made of whole characters is found.
  EXPECT_EQ(ReplaceAll("x\xD5\xC5y\xD5\xC5", "\xD5\xC5", "-"), "x-y-");
  // A pattern that would start on a trail byte is not.
  EXPECT_EQ(ReplaceAll("\xD5\xC5\xC8\xFD", "\xC5\xC8", "-"), "\xD5\xC5\xC8\xFD");
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  struct Case {
    Text text, upper, lower;
  } cases[] = {
      {"aB1-z", "AB1-Z", "ab1-z"},
      {"a\xC3\xA9", "A\xC3\xA9", "a\xC3\xA9"},
      // Trail bytes 0x61 ("a") and 0x41 ("A") belong to their characters and stay.
      {"\xB0\x61x\xB0\x41X", "\xB0\x61X\xB0\x41X", "\xB0\x61x\xB0\x41x"},
      {"", "", ""},
      {"@[`{", "@[`{", "@[`{"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiUpper(c.text), c.upper) << c.text;
    EXPECT_EQ(AsciiLower(c.text), c.lower) << c.text;
  }
}

TEST(ParseInt, AcceptsAndRejects) {
  struct Case {
    Text text;
    bool ok;
    int32_t value;  // also what a failure leaves: the digits read before the stop
  } cases[] = {
      {"12", true, 12},
      {" 12", true, 12},
      {"   7", true, 7},
      {"+12", true, 12},
      {"-12", true, -12},
      {"0", true, 0},
      {"$1F", true, 31},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"x1F", true, 31},
      {"X1F", true, 31},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"-$1", true, -1},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"12 ", false, 12},
      {"1.5", false, 1},
      {"", false, 0},
      {" ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"abc", false, 0},
      {"\t12", false, 0},
      {"12a", false, 12},
      {"2147483648", false, 214748364},
      {"-2147483649", false, -214748364},
      {"$100000000", false, 0x10000000},
      {"$1G", false, 1},
      {"1 2", false, 1},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(ParseInt(c.text, value), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
  }
}

TEST(IsPlainName, RestrictedCharacterSet) {
  struct Case {
    Text text;
    bool plain;
  } cases[] = {
      {"a-b/c_9", true},      {Text(50, 'a'), true}, {"Z", true},     {"", false},
      {Text(51, 'a'), false}, {"a b", false},        {"a.b", false},  {"\xD5\xC5", false},
      {"a=b", false},         {"a;b", false},        {"a\\b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainName(c.text), c.plain) << c.text;
}

TEST(IntText, Decimal) {
  EXPECT_EQ(IntText(0), "0");
  EXPECT_EQ(IntText(-42), "-42");
  EXPECT_EQ(IntText(LLONG_MAX), "9223372036854775807");
}

}  // namespace

namespace {

TEST(HtmlEscape, MarkupCharactersOnly) {
  struct Case {
    Text text, escaped;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
      {"", ""},
      {"&amp;", "&amp;amp;"},  // escaped again: the text is taken as it stands
      // GBK characters pass whole, trail bytes that look like letters or "\" included.
      {"\xD5\xC5<\xB0\x41\x95\x5C>", "\xD5\xC5&lt;\xB0\x41\x95\x5C&gt;"},
      {"/#usinghost#/ ;;=", "/#usinghost#/ ;;="},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.text), c.escaped) << c.text;
}

}  // namespace

}  // namespace exam
