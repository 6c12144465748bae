// The edits of a page's outline made in its text: the page's metas, the block at the end
// of the body, the charset a raw page declares.
#include "page_markup.h"

#include <gtest/gtest.h>

#include "html_edit.h"
#include "table_case.h"

namespace msgview::test {
namespace {

using MetaCase = TableCase<std::string>;

class MsgviewCharsetMetas : public ::testing::TestWithParam<MetaCase> {};

TEST_P(MsgviewCharsetMetas, DeclaresGbkAtTheStartOfTheHead) {
  EXPECT_EQ(InsertPageMetas(GetParam().in), GetParam().out);
}

const std::string kMeta = PageMetas();

INSTANTIATE_TEST_SUITE_P(
    Table, MsgviewCharsetMetas,
    ::testing::Values(
        MetaCase{"Head", "<html><!-- <head> --><HEAD lang=zh><title>t</title></HEAD>",
                 "<html><!-- <head> --><HEAD lang=zh>" + kMeta + "<title>t</title></HEAD>"},
        MetaCase{"HtmlWithoutHead", "<!DOCTYPE html><html lang=zh><body>x</body></html>",
                 "<!DOCTYPE html><html lang=zh><head>" + kMeta + "</head><body>x</body></html>"},
        MetaCase{"FragmentAfterDoctype", "<!DOCTYPE html>\r\n<p>x</p>",
                 "<!DOCTYPE html>" + kMeta + "\r\n<p>x</p>"},
        MetaCase{"Fragment", "<p>x</p>", kMeta + "<p>x</p>"},
        MetaCase{"HeaderInsideText", "a <header> b", kMeta + "a <header> b"}),
    kRowName);

TEST(MsgviewInsertAtBodyEnd, GoesBeforeTheLastBodyEnd) {
  EXPECT_EQ(InsertAtBodyEnd("<body><!-- </body> -->x</BODY></html>", "[A]"),
            "<body><!-- </body> -->x[A]</BODY></html>");
  EXPECT_EQ(InsertAtBodyEnd("<p>x</p></html>", "[A]"), "<p>x</p>[A]</html>");
  EXPECT_EQ(InsertAtBodyEnd("<p>x</p>", "[A]"), "<p>x</p>[A]");
}

TEST(MsgviewSniffMetaCharset, ReadsBothForms) {
  EXPECT_EQ(SniffMetaCharset("<meta charset=\"utf-8\">"), "utf-8");
  EXPECT_EQ(SniffMetaCharset("<META http-equiv='Content-Type' content='text/html; charset=big5'>"),
            "big5");
  EXPECT_EQ(SniffMetaCharset("<meta name=x content=\"charset=koi8-r\"><p>charset=x</p>"), "");
}

}  // namespace
}  // namespace msgview::test
