#include "server/still_reply.h"

#include <gtest/gtest.h>

namespace exam {
namespace {

TEST(StillPage, OnlyAPageThatCannotActByItself) {
  const struct {
    const char* markup;
    bool still;
  } cases[] = {
      {"<HEAD></HEAD><BODY>ZEPHRAN LOGIN SUCCESS! uname=a</BODY>", true},
      {"<HEAD><TITLE>ok</TITLE></HEAD><BODY><P>welcome</P><IMG src=a.gif></BODY>", true},
      {"<HEAD><META http-equiv=refresh content=1></HEAD><BODY>x</BODY>", false},
      {"<HEAD><meta HTTP-EQUIV=\"Refresh\" content=\"5;url=/\"></HEAD><BODY></BODY>", false},
      {"<HEAD></HEAD><BODY><SCRIPT>setTimeout(f, 10)</SCRIPT></BODY>", false},
      {"<HEAD></HEAD><BODY onload=go()>x</BODY>", false},
      {"<HEAD></HEAD><BODY><IMG src=x onerror=go()></BODY>", false},
      {"<HEAD></HEAD><BODY><A href=\"javascript:go()\">x</A></BODY>", false},
      {"<HEAD></HEAD><BODY><IFRAME src=/x></IFRAME></BODY>", false},
      {"<FRAMESET><FRAME src=/a></FRAMESET>", false},
      {"<HEAD></HEAD><BODY><OBJECT data=x></OBJECT><EMBED src=y></BODY>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStillPage(c.markup), c.still) << c.markup;
}

}  // namespace
}  // namespace exam
