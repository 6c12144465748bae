// The shared iconv loop with each of its callers' policies: a replacement, an escape that
// names the character, giving up.
#include "util/iconv_loop.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace exam {

namespace {

class Cd {
 public:
  Cd(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Cd() { iconv_close(cd); }
  iconv_t cd;
};

size_t Replace(std::string_view, std::string& out) {
  out += "\xEF\xBF\xBD";
  return 1;
}

size_t Stop(std::string_view, std::string&) { return kIconvStop; }

TEST(IconvRun, EachPolicyAtBadInput) {
  Cd gbkToUtf8("UTF-8", "GBK");
  Cd utf8ToGbk("GBK", "UTF-8");
  const auto escape = [](std::string_view rest, std::string& out) {
    // The converter's policy: a character GBK lacks as a numeric reference (4-byte UTF-8 here).
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rest.data());
    const unsigned cp =
        ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    char text[16];
    std::snprintf(text, sizeof text, "&#%u;", cp);
    out += text;
    return size_t{4};
  };
  struct Case {
    const char* what;
    iconv_t cd;
    std::string input;
    int policy;  // 0 replace, 1 stop, 2 escape
    bool ok;
    std::string out;
  } cases[] = {
      {"clean GBK", gbkToUtf8.cd, "\xB4\xF0\xBE\xED", 0, true, "\xE7\xAD\x94\xE5\x8D\xB7"},
      {"a stray byte is replaced alone", gbkToUtf8.cd,
       "a\xFF"
       "b",
       0, true,
       "a\xEF\xBF\xBD"
       "b"},
      {"a cut character at the end", gbkToUtf8.cd, "a\xB4", 0, true, "a\xEF\xBF\xBD"},
      {"strict gives up with what came before", gbkToUtf8.cd,
       "a\xFF"
       "b",
       1, false, "a"},
      {"strict passes clean input", utf8ToGbk.cd, "\xE7\xAD\x94", 1, true, "\xB4\xF0"},
      {"an escape for what GBK lacks", utf8ToGbk.cd, "x\xF0\x9F\x98\x80y", 2, true, "x&#128512;y"},
      {"empty", gbkToUtf8.cd, "", 1, true, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = false;
    if (c.policy == 0) ok = IconvRun(c.cd, c.input, out, Replace);
    if (c.policy == 1) ok = IconvRun(c.cd, c.input, out, Stop);
    if (c.policy == 2) ok = IconvRun(c.cd, c.input, out, escape);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(IconvRun, LongInputCrossesTheBufferAndTheStateIsResetBetweenRuns) {
  Cd gbkToUtf8("UTF-8", "GBK");
  std::string gbk, utf8;
  for (int i = 0; i < 5000; ++i) {
    gbk += "\xB4\xF0";
    utf8 += "\xE7\xAD\x94";
  }
  std::string out;
  ASSERT_TRUE(IconvRun(gbkToUtf8.cd, gbk + "\xB4", out, Replace));
  EXPECT_EQ(out, utf8 + "\xEF\xBF\xBD");
  // The cut character of the run before is not carried into this one.
  out.clear();
  ASSERT_TRUE(IconvRun(gbkToUtf8.cd, "z\xB4\xF0", out, Replace));
  EXPECT_EQ(out, "z\xE7\xAD\x94");
}

TEST(IconvRun, CountsWhatTheTargetLacks) {
  // glibc converts to a target with //TRANSLIT in a way it cannot undo, and says so.
  Cd toAscii("ASCII//TRANSLIT", "UTF-8");
  std::string out;
  size_t irreversible = 0;
  ASSERT_TRUE(IconvRun(toAscii.cd, "a\xC3\xA9", out, Stop, &irreversible));
  EXPECT_GT(irreversible, 0u);
}

}  // namespace

}  // namespace exam
