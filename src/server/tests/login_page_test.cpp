#include "server/login_page.h"

#include <gtest/gtest.h>

#include "server/login_banner.h"
#include "util/gbk.h"

namespace exam {

namespace {

const Text kTail =
    "\"><input type=submit></form><script "
    "language=javascript>document.f1.submit();</script></body></html>";

Text Action(const Text& page) {
  const Text open = "action=\"";
  const size_t a = page.find(open) + open.size();
  return page.substr(a, page.find('"', a) - a);
}

TEST(LoginPage, IsOneLineWithThePiecesInOrder) {
  const Text page = LoginPage("10.0.0.5", "stu1", "pw", "zododi");
  EXPECT_EQ(page,
            "<html><body><form name=f1 id=f1 method=post "
            "action=\"http://10.0.0.5/cgi-bin/login?ZEPHRAN6.2\">"
            "<input name=\"user\" value=\"stu1\"><input name=\"passwd\" value=\"pw\">"
            "<input name=database value=\"zododi" +
                kTail);
  EXPECT_EQ(page.find('\n'), Text::npos);
  EXPECT_EQ(page.find('\r'), Text::npos);
}

TEST(LoginPage, SchemePrefixFollowsTheFirstFourBytes) {
  struct Case {
    Text server, action;
  } cases[] = {
      {"http://10.0.0.5", "http://10.0.0.5/cgi-bin/login?ZEPHRAN6.2"},
      {"https://exam.school", "https://exam.school/cgi-bin/login?ZEPHRAN6.2"},
      {"HTTP://10.0.0.5", "http://HTTP://10.0.0.5/cgi-bin/login?ZEPHRAN6.2"},
      {"", "http:///cgi-bin/login?ZEPHRAN6.2"},
      {"httpd.local", "httpd.local/cgi-bin/login?ZEPHRAN6.2"},
      {"htt", "http://htt/cgi-bin/login?ZEPHRAN6.2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Action(LoginPage(c.server, "u", "p", "d")), c.action) << c.server;
}

TEST(LoginPage, BoxTextsAreEscapedSoTheyCannotAddMarkup) {
  const Text page = LoginPage("h\"x", "a&b", "p\"><script>alert(1)</script>'", "d<b>");
  EXPECT_EQ(page.find("<script>alert"), Text::npos);
  EXPECT_NE(page.find("value=\"p&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;\""),
            Text::npos);
  EXPECT_NE(page.find("value=\"a&amp;b\""), Text::npos);
  EXPECT_NE(page.find("value=\"d&lt;b&gt;\""), Text::npos);
  EXPECT_NE(page.find("action=\"http://h&quot;x/cgi-bin"), Text::npos);
  // The form still has exactly its three inputs and one script.
  size_t inputs = 0;
  for (size_t p = page.find("<input"); p != Text::npos; p = page.find("<input", p + 1)) ++inputs;
  EXPECT_EQ(inputs, 4u);  // user, passwd, database, the submit button
}

TEST(LoginPage, GbkBytesPassUnchanged) {
  // 0x95 0x5C is a character whose trail byte is a backslash; 中文 is plain GBK.
  const Text name = GbkFromUtf8("中文") + "\x95\x5C";
  EXPECT_EQ(HtmlEscape(name), name);
  EXPECT_NE(LoginPage("h", name, "p", "d").find("value=\"" + name + "\""), Text::npos);
}

// ---- the reply's banner ----

Text Pad(size_t n) { return Text(n, 'x'); }

TEST(LoginBanner, SuccessOnlyWithinTheFirst1024Bytes) {
  const Text banner = "ZEPHRAN LOGIN SUCCESS! uname=";
  struct Case {
    Text markup;
    bool success;
  } cases[] = {
      {"<head></head><body>" + banner + "li+pw,dept=7,time=x,</body>", true},
      {Pad(1024 - banner.size()) + banner, true},
      {Pad(1025 - banner.size()) + banner, false},
      {"<head><title>" + Pad(2000) + "</title></head><body>" + banner + "a+b,dept=1,time=2,",
       false},
      {"zephran login success! uname=li", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLoginSuccess(c.markup), c.success) << c.markup.substr(0, 60);
}

TEST(LoginBanner, FieldsFromTheFirst200Bytes) {
  struct Case {
    const char* what;
    Text markup;
    Text name;
    bool hasPassword;
    Text password, dept, time;
  } cases[] = {
      {"all fields",
       "<head></head><body>ZEPHRAN LOGIN SUCCESS! uname=li+s3cret,dept=7,time=202612240930,</body>",
       "li", true, "s3cret", "7", "202612240930"},
      {"no plus: name to the next >", "<body>ZEPHRAN LOGIN SUCCESS! uname=li,dept=7,time=x,</body>",
       "li,dept=7,time=x,</body", false, "", "7", "x"},
      {"plus in the head is the delimiter",
       "<head><meta content=\"a+b\"></head><body>ZEPHRAN LOGIN SUCCESS! "
       "uname=li+pw,dept=7,time=t,</body>",
       "li", true, "b\"></head><body>ZEPHRAN LOGIN SUCCESS! uname=li+pw", "7", "t"},
      {"comma in the head before the plus",
       "<head><meta content=\"a,b\"></head><body>ZEPHRAN LOGIN SUCCESS! "
       "uname=li+pw,dept=7,time=t,</body>",
       "li", false, "", "7", "t"},
      {"name holding a plus is cut",
       "<body>ZEPHRAN LOGIN SUCCESS! uname=li+wei+pw,dept=7,time=t,</body>", "li", true, "wei+pw",
       "7", "t"},
      {"missing markers read empty", "<body>ZEPHRAN LOGIN SUCCESS! uname=li+pw,</body>", "li", true,
       "pw", "", ""},
      {"dept and time end at > without a comma",
       "<body>ZEPHRAN LOGIN SUCCESS! uname=li+pw,time=0930</body>", "li", true, "pw", "",
       "0930</body"},
      {"references of the serialised markup are decoded",
       "<body>ZEPHRAN LOGIN SUCCESS! uname=A&amp;B+p&amp;w&lt;1&gt;&quot;,dept=3&#49;,time=t&#x31;,"
       "</body>",
       "A&B", true, "p&w<1>\"", "31", "t1"},
  };
  for (const Case& c : cases) {
    const LoginFields f = ReadLoginFields(c.markup);
    EXPECT_EQ(f.name, c.name) << c.what;
    EXPECT_EQ(f.hasPassword, c.hasPassword) << c.what;
    EXPECT_EQ(f.password, c.password) << c.what;
    EXPECT_EQ(f.dept, c.dept) << c.what;
    EXPECT_EQ(f.time, c.time) << c.what;
  }
}

TEST(LoginBanner, CharacterReferencesDecodeOnceIntoGbk) {
  const struct {
    Text in, out;
  } cases[] = {
      {"a&amp;b", "a&b"},
      {"&amp;amp;", "&amp;"},  // once only
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#38;&#x26;&#X26;", "&&&"},
      {"&#20013;&#x6587;", GbkFromUtf8("中文")},
      {GbkFromUtf8("中&amp;文"), GbkFromUtf8("中&文")},
      {"a & b", "a & b"},          // no reference
      {"&unknown;", "&unknown;"},  // not one we know
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"&#0;&#xD800;&#1114112;", "&#0;&#xD800;&#1114112;"},
      {"&amp", "&amp"},  // unfinished
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << c.in;
}

TEST(LoginBanner, AFieldCutBy200BytesIsReadCut) {
  const Text head = "<body>ZEPHRAN LOGIN SUCCESS! uname=li+pw,dept=7,time=";
  const Text markup = Pad(200 - head.size() - 4) + head + "202612240930,";
  const LoginFields f = ReadLoginFields(markup);
  EXPECT_EQ(f.time, "2026");
  // The "+" and "," of the padding come first: none here, so the segment holds.
  EXPECT_EQ(f.password, "pw");
}

}  // namespace

}  // namespace exam
