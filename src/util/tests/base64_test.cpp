// Base64 as the pad writes and reads it, and the two ways of writing it (lines of 76 for the
// pad's text, one line for a data: address) and of meeting a lone last character (refused for the
// pad, dropped for the export's reading).
#include "util/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace exam {
namespace {

TEST(Base64, KnownTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes);
  }
}

TEST(Base64, LinesOf76) {
  const std::string one = Base64Encode(std::string(57, 'a'));  // exactly 76 characters
  ASSERT_EQ(one.size(), 78u);
  EXPECT_EQ(one.substr(76), "\r\n");
  const std::string two = Base64Encode(std::string(114, 'b'));
  EXPECT_EQ(two.size(), 156u);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_EQ(two.substr(154), "\r\n");
  const std::string longer = Base64Encode(std::string(58, 'c'));  // 80 characters
  EXPECT_EQ(longer.size(), 82u);
  EXPECT_EQ(longer.substr(76, 2), "\r\n");
  EXPECT_EQ(longer.find('\n', 78), std::string::npos);
}

TEST(Base64, DecodeSkipsWhatIsNotInTheAlphabet) {
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\r\n"), "foobar");
  EXPECT_EQ(Base64Decode(" Zm 9v\tYg==\n"), "foob");
  EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");  // fill missing
  EXPECT_THROW(Base64Decode("Zm9vY"), Base64Error);
  EXPECT_EQ(Base64Decode("\r\n!!"), "");
}

TEST(Base64, RoundTrip) {
  std::mt19937 rng(7);
  for (size_t n = 0; n < 400; n += 7) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
  }
}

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
