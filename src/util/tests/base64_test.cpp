// The two ways of writing base64 (lines of 76 for the pad's text, one line for a data: address)
// and of meeting a lone last character (refused for the pad, dropped for the export's reading).
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace exam {
namespace {

TEST(Base64Modes, OneLineIsTheLinesWithoutTheirBreaks) {
  for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 115, 1000}) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + 11);
    const std::string lines = Base64Encode(bytes);
    const std::string one = Base64Encode(bytes, Base64Lines::OneLine);
    std::string joined;
    for (char c : lines)
      if (c != '\r' && c != '\n') joined += c;
    EXPECT_EQ(one, joined) << n;
    EXPECT_EQ(one.find_first_of("\r\n"), std::string::npos) << n;
    EXPECT_EQ(one.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(Base64Decode(one), bytes) << n;
  }
}

TEST(Base64Modes, ALoneLastCharacterIsRefusedOrDropped) {
  struct Case {
    const char* text;
    const char* bytes;  // what both give; nullptr: Refuse throws and Drop gives dropped
    const char* dropped;
  } cases[] = {
      {"Zm9vY", nullptr, "foo"},
      {"Zm9vYmFyZ\r\n", nullptr, "foobar"},
      {"Z", nullptr, ""},
      {"Zm9vYg", "foob", nullptr},
      {"Zm9vYg==", "foob", nullptr},
      {"Zm9v\r\nYmFy\r\n", "foobar", nullptr},
      {"Zm=9v", "foo", nullptr},  // a fill character in the middle is skipped like a blank
      {" Zm 9v\tYg==\n", "foob", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.bytes) {
      EXPECT_EQ(Base64Decode(c.text), c.bytes);
      EXPECT_EQ(Base64Decode(c.text, Base64Tail::Drop), c.bytes);
    } else {
      EXPECT_THROW(Base64Decode(c.text), Base64Error);
      EXPECT_EQ(Base64Decode(c.text, Base64Tail::Drop), c.dropped);
    }
  }
}

}  // namespace
}  // namespace exam
