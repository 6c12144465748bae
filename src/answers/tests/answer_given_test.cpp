// The one rule that says whether a question is answered: the overview, the hand-in
// confirmation and the export all ask it.
#include "answers/answer_given.h"

#include <gtest/gtest.h>

#include "answers/answer_files.h"
#include "answers/gif_codec.h"
#include "util/base64.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

Text Drawing(bool ink) {
  MonoBitmap b(40, 20);
  if (ink)
    for (int x = 5; x < 30; ++x) b.setBlack(x, 10, true);
  return Base64Encode(EncodeGif(b));
}

TEST(AnswerGiven, OnTheRuleTheExportUses) {
  const Text padPage = G("<!--DrawPad--><p>请在手写板上作答。</p>");
  const Text padMarkup = G("<P>请在手写板上作答。</P>");
  const Text editablePage = G("<p>在此处直接输入你的答案：</p>");
  const Text fieldsPage = "<input type=text name=c2a size=30>";
  struct Case {
    const char* what;
    Text answer, page;
    bool given;
  } cases[] = {
      {"nothing", "", fieldsPage, false},
      {"blanks only", " \r\n", fieldsPage, false},
      {"two-view pad, ink", WithPadDrawing(padMarkup, Drawing(true)), padPage, true},
      {"two-view pad, empty, page as it came", WithPadDrawing(padMarkup, Drawing(false)), padPage,
       false},
      {"two-view pad, empty, words typed on the page",
       WithPadDrawing(padMarkup + G("<P>中国</P>"), Drawing(false)), padPage, true},
      {"single-view pad, ink", Drawing(true), padPage, true},
      {"single-view pad, empty", Drawing(false) + "\r\n", padPage, false},
      {"radio ticked", "<INPUT type=radio name=c2 value=A CHECKED>A<BR>", "", true},
      {"radios, none ticked",
       "<INPUT type=radio name=c2 value=A>A<INPUT type=radio name=c2 value=B>B", "", false},
      {"check box ticked, lower case", "<input type=\"checkbox\" name=c2 value=B checked>", "",
       true},
      {"text field typed", "<INPUT type=text name=c2a value=Changjiang>", fieldsPage, true},
      {"text field with a quoted blank value", "<INPUT type=text name=c2a value=\" \">", fieldsPage,
       false},
      {"text field empty, a hidden input filled",
       "<INPUT type=hidden name=kind value=essay><INPUT type=text name=c2a>", fieldsPage, false},
      {"textarea typed", "<TEXTAREA name=c2>save water</TEXTAREA>", "", true},
      {"textarea empty", "<TEXTAREA name=c2> \r\n</TEXTAREA>", "", false},
      {"option selected", "<SELECT name=s><OPTION value=a selected>a</OPTION></SELECT>", "", true},
      {"editable page as it came", G("<P>在此处直接输入你的答案：</P>\r\n"), editablePage, false},
      {"editable page with words added",
       G("<P>在此处直接输入你的答案：</P><P>我最喜欢&amp;西游记</P>"), editablePage, true},
      {"text paper, options ticked", "c2=C2A C2C \r\n", "", true},
      {"text paper, nothing ticked", "c2=\r\n", "", false},
      {"upload chosen", G("<input type=file name=c2 上传附件=/home/k/work.txt\r\n"), "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerGiven(c.answer, c.page), c.given) << c.what;
}

TEST(AnswerGiven, DrawingsAreFoundInBothForms) {
  Text markup, gif;
  ASSERT_TRUE(PadDrawingOf(WithPadDrawing("<P>x</P>", Drawing(true)), markup, gif));
  EXPECT_EQ(markup, "<P>x</P>\r\n");
  EXPECT_EQ(gif.substr(0, 6), "GIF87a");
  EXPECT_TRUE(DrawingHasInk(gif));
  ASSERT_TRUE(PadDrawingOf(Drawing(false), markup, gif));
  EXPECT_TRUE(markup.empty());
  EXPECT_FALSE(DrawingHasInk(gif));
  // Text that merely looks like base64, and a comment that holds no GIF, are no drawing.
  EXPECT_FALSE(PadDrawingOf("abcdefghijklmnop", markup, gif));
  EXPECT_FALSE(PadDrawingOf("<P>x</P><!--DrawPadImage\r\nnot a picture-->", markup, gif));
  EXPECT_FALSE(DrawingHasInk("not a gif"));
}

}  // namespace

}  // namespace exam
