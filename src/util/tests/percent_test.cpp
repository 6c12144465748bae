// Percent-encoding and decoding, as the client's wire, the converter's file names and the
// server's forms use them.
#include "util/percent.h"

#include <gtest/gtest.h>

namespace exam {

namespace {

TEST(PercentEncode, EscapesAllButLettersDigitsAndTheKeptBytes) {
  const struct {
    std::string bytes, keep, encoded;
  } cases[] = {
      // A file name beside a converted page: unreserved characters stay.
      {"a b#%?.png", "-._~", "a%20b%23%25%3F.png"},
      {"\xE5\x9B\xBE", "-._~", "%E5%9B%BE"},
      {"A-z_0.9~", "-._~", "A-z_0.9~"},
      // A form field as a browser posts it, and a relative link with its folders.
      {"\xB4\xF0 *-._+&=", "*-._", "%B4%F0%20*-._%2B%26%3D"},
      {"dir/a b.htm", "._-/", "dir/a%20b.htm"},
      // Only ASCII bytes can be kept; a NUL is escaped like any other byte.
      {std::string("\0\x7F\x80\xFF", 4), std::string("\x80", 1), "%00%7F%80%FF"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.bytes, c.keep), c.encoded) << c.bytes;
}

TEST(PercentEncodeUnsafe, EscapesNonAsciiBlanksAndControlsOnly) {
  const struct {
    std::string url, wire;
  } cases[] = {
      {"http://h/cgi-bin/input?\xB4\xF0\xBE\xED", "http://h/cgi-bin/input?%B4%F0%BE%ED"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/a\tb\x7F", "http://h/a%09b%7F"},
      {"http://h:8080/x/y?a=1&b=%41#f", "http://h:8080/x/y?a=1&b=%41#f"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncodeUnsafe(c.url), c.wire) << c.url;
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  const struct {
    std::string text;
    bool plusIsSpace;
    std::optional<std::string> strict;
    std::string lenient;
  } cases[] = {
      {"%B4%F0%be%ed", false, "\xB4\xF0\xBE\xED", "\xB4\xF0\xBE\xED"},
      {"a+b%2B", true, "a b+", "a+b+"},
      {"a+b", false, "a+b", "a+b"},
      {"%41%", false, std::nullopt, "A%"},
      {"%4", false, std::nullopt, "%4"},
      {"%4G%41", false, std::nullopt, "%4GA"},
      {"100%", false, std::nullopt, "100%"},
      {"%00", false, std::string(1, '\0'), std::string(1, '\0')},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentDecode(c.text, c.plusIsSpace), c.strict) << c.text;
    if (!c.plusIsSpace) {
      EXPECT_EQ(PercentDecodeLenient(c.text), c.lenient) << c.text;
    }
  }
}

TEST(PercentDecode, UndoesEveryEncoding) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(PercentDecode(PercentEncode(all, "-._~"), false), all);
  EXPECT_EQ(PercentDecode(PercentEncodeUnsafe(all), false), std::nullopt)
      << "a '%' left as it stood";
  EXPECT_EQ(PercentDecodeLenient(PercentEncodeUnsafe("\xB4\xF0 x")), "\xB4\xF0 x");
}

}  // namespace

}  // namespace exam
