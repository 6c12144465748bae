// The names and contents of the local answer files.
#include "answers/answer_files.h"

#include <gtest/gtest.h>

#include "util/gbk.h"
#include "util/paths.h"
#include "util/textfile.h"

namespace exam {

namespace {

Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

TEST(AnswerFileName, NameAndNumberRunTogether) {
  const Text dir = "/x/temp";
  EXPECT_EQ(AnswerFileName(dir, "s0", "13", false), JoinPath(dir, "~tmps013.itxt"));
  EXPECT_EQ(AnswerFileName(dir, "s01", "3", false), AnswerFileName(dir, "s0", "13", false));
  EXPECT_EQ(AnswerFileName(dir, "s01", "3", true), JoinPath(dir, "~tmps013text.itxt"));
  const Text chinese = Gbk("张三");
  EXPECT_EQ(AnswerFileName(dir, chinese, "7", false), JoinPath(dir, "~tmp" + chinese + "7.itxt"));
}

TEST(AnswerFileName, PiecesThatLeaveTheFolderAreRefused) {
  for (const Text& login :
       {Text("a/b"), Text("..\\x"), Text("c:"), Text("a\nb"), Text("/etc/passwd")}) {
    EXPECT_THROW(AnswerFileName("/x/temp", login, "1", false), FileError) << login;
    EXPECT_THROW(AnswerFileName("/x/temp", "s01", login, true), FileError) << login;
  }
  // A trail byte of the value of "\" belongs to its character.
  const Text trail = "\x95\x5C";
  EXPECT_TRUE(IsSafeNamePiece(trail));
  EXPECT_NO_THROW(AnswerFileName("/x/temp", trail, "1", false));
  EXPECT_FALSE(IsSafeNamePiece("\\\x95"));
}

TEST(AttachmentForm, Cases) {
  const Text mark = Gbk(" 上传附件=");
  const Text longFill(2000 - 30, 'a');
  struct Case {
    const char* what;
    Text body;
    Text expected;
  } cases[] = {
      {"the file input with a value behind it",
       Gbk("说明<INPUT type=file name=c2><INPUT value=x name=y>"),
       Gbk("说明<input type=file name=c2") + mark + "x"},
      {"the value runs to the end without blank or \">\"",
       "a<INPUT type=file name=c2>VALUE=D:\\Work\\A.doc",
       "a<input type=file name=c2" + mark + "D:\\Work\\A.doc"},
      {"the value ends at \">\" without a blank",
       "a<input type=file name=c2><input value=E:\\f.txt>tail",
       "a<input type=file name=c2" + mark + "E:\\f.txt"},
      {"the value ends at its tag's close before a later blank",
       "a<input type=file name=c2><P><INPUT name=p value=/x/A.txt></P>\r\n<P>x <INPUT name=q></P>",
       "a<input type=file name=c2" + mark + "/x/A.txt"},
      {"no value at all", "a<input type=file name=c2><p>text</p>",
       "a<input type=file name=c2" + mark},
      {"file input at position 1", "<INPUT type=file name=c2><INPUT value=X name=y>",
       "<input type=file name=c2" + mark + "X"},
      {"file input at position 1 with its own path",
       "<INPUT type=file name=c2 value=/h/Report.txt>",
       "<input type=file name=c2 value=/h/report.txt" + mark + "/h/Report.txt"},
      {"no file input", "<P>answer <INPUT type=text value=x></P>",
       "<P>answer <INPUT type=text value=x></P>"},
      {"a quoted type is not the form", "a<input type=\"file\" value=x>",
       "a<input type=\"file\" value=x>"},
      // The view quotes a value that holds a blank: the whole path is kept, not its first word.
      {"a path with blanks",
       "a<INPUT type=file name=c2><INPUT type=text value=\"C:\\My Files\\A b.doc\" name=y>",
       "a<input type=file name=c2" + mark + "C:\\My Files\\A b.doc"},
      {"a quoted path up to the end", "a<input type=file name=c2><input value=\"/x y/f",
       "a<input type=file name=c2" + mark + "/x y/f"},
      {"entities of the view undone",
       "a<input type=file name=c2><input value=/d/A&amp;B.txt name=y>",
       "a<input type=file name=c2" + mark + "/d/A&B.txt"},
      // Without a field behind it, the path the view wrote into the file input itself.
      {"only the file input holds the path", Gbk("说明<INPUT type=file name=c2 value=/x/A.doc>"),
       Gbk("说明<input type=file name=c2 value=/x/a.doc") + mark + "/x/A.doc"},
      {"its own quoted path", "a<input type=file name=c2 value=\"/x y/a.doc\">",
       "a<input type=file name=c2 value=\"/x y/a.doc\"" + mark + "/x y/a.doc"},
      // The file input's own path is the file chosen; a field behind it may hold anything.
      {"the file input's own path comes first",
       "a<input type=file name=c2 value=/x/one.doc><input value=note>",
       "a<input type=file name=c2 value=/x/one.doc" + mark + "/x/one.doc"},
      {"a later file input's own path",
       "a<P><INPUT type=file name=c2 value=/x/Two.doc></P><input value=note>",
       "a<p" + mark + "/x/Two.doc"},
      // A form shown again from its answer file: its one field is gone and the view gives the
      // saved marker back as an attribute of the file input; a second marker would spoil the path.
      {"a form brought back from its answer file",
       Gbk("说明<input type=file name=c2 value=/x/a.doc 上传附件=/x/a.doc>"),
       Gbk("说明<input type=file name=c2 value=/x/a.doc") + mark + "/x/a.doc"},
      {"another file chosen on a form brought back",
       Gbk("说明<input type=file name=c2 value=/x/new.doc 上传附件=/x/a.doc>"),
       Gbk("说明<input type=file name=c2 value=/x/new.doc") + mark + "/x/new.doc"},
      {"a quote inside a quoted value",
       "a<input type=file name=c2><input value=\"/d/x &quot;y&quot;\">",
       "a<input type=file name=c2" + mark + "/d/x \"y\""},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentForm(c.body), c.expected) << c.what;
}

TEST(AttachmentForm, AtAnyLength) {
  const Text head = "ab<INPUT type=file name=c2><INPUT value=x name=y>";
  for (const size_t size : {1999u, 2000u, 50000u}) {
    const Text body = head + Text(size - head.size(), 'z');
    EXPECT_EQ(AttachmentForm(body), "ab<input type=file name=c2" + Gbk(" 上传附件=") + "x") << size;
  }
  // A head so long that the marker would fall behind the 2000 bytes the submission reads.
  const Text longHead = Text(2500, 'q') + "<INPUT type=file name=c2 value=/h/A.txt>";
  EXPECT_EQ(AttachmentForm(longHead), "<input type=file" + Gbk(" 上传附件=") + "/h/A.txt");
}

TEST(UploadPage, TheFormLineThenThePage) {
  const Text mark = Gbk(" 上传附件=");
  struct Case {
    const char* what;
    Text saved;
    bool upload;
    Text path;
    Text page;
  } cases[] = {
      {"written now",
       "a<input type=file name=c2" + mark +
           "/h/My Report.txt\r\n<!--upload page-->\r\n"
           "a<INPUT type=file name=c2 value=\"/h/My Report.txt\"><INPUT name=n value=typed>\r\n",
       true, "/h/My Report.txt",
       "a<INPUT type=file name=c2 value=\"/h/My Report.txt\"><INPUT name=n value=typed>\r\n"},
      {"the form alone, as earlier versions wrote it",
       "a<input type=file name=c2" + mark + "/h/report.txt\r\n", true, "/h/report.txt", ""},
      {"the form alone without its line end", "a<input type=file name=c2" + mark + "/h/r.txt", true,
       "/h/r.txt", ""},
      // Earlier versions took a value up to its blank even past the tag's close.
      {"an earlier form whose path ran on",
       "a<input type=file" + mark + "/h/r.txt></P>\r\n<P>x<INPUT\r\n", true, "/h/r.txt", ""},
      {"nothing chosen", "a<input type=file name=c2" + mark + "\r\n<!--upload page-->\r\nbody",
       true, "", "body"},
      {"no form", "<P>answer</P>\r\n", false, "", ""},
      {"a file input without the marker", "<INPUT type=file name=c2>\r\n", false, "", ""},
  };
  for (const Case& c : cases) {
    Text path = "stale", page = "stale";
    EXPECT_EQ(SplitUploadPage(c.saved, path, page), c.upload) << c.what;
    EXPECT_EQ(path, c.path) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
  }
  // What the save writes splits back into what it was made of.
  const Text body = Gbk("说明<INPUT type=file name=c2 value=/h/Report.txt><P>note</P>");
  Text path, page;
  ASSERT_TRUE(SplitUploadPage(UploadPageAnswer(body), path, page));
  EXPECT_EQ(path, "/h/Report.txt");
  EXPECT_EQ(page, body);
  EXPECT_EQ(UploadPageAnswer("<P>plain</P>"), "<P>plain</P>");
}

TEST(TextAnswer, Cases) {
  struct Case {
    const char* what;
    Text answer;
    Text expected;
  } cases[] = {
      {"one ticked radio button",
       "<P>1<INPUT type=radio name=c2 value=A>A<INPUT type=radio CHECKED name=c2 value=B>B"
       "<INPUT type=radio name=c2 value=C>C</P>",
       "c2=C2B "},
      {"two ticked check boxes",
       "<INPUT type=checkbox CHECKED name=c2 value=a>a<INPUT type=checkbox name=c2 value=b>"
       "<INPUT type=checkbox name=c2 value=c CHECKED>",
       "c2=C2A C2C "},
      {"none ticked", "<INPUT type=radio name=c2 value=A><INPUT type=radio name=c2 value=B>",
       "c2="},
      {"lower-case inputs count", "<input type=radio checked name=c3 value=d>", "c2=C3D "},
      {"\"CHECKED\" without a blank before it is no tick",
       "<INPUT type=radio name=c2 value=CHECKED>", "c2="},
      // Options followed by a blank ("◎A ◎B") get values with a blank, which the view quotes.
      {"quoted values count up to their blank",
       "<INPUT type=radio name=c2 value=\"A \">A <INPUT type=radio name=c2 value=\"B \" CHECKED>B",
       "c2=C2B "},
      {"a quoted value with a text behind the letter",
       Gbk("<INPUT type=checkbox name=c2 value=\"C 北京\" CHECKED><INPUT type=checkbox name=\"c2\" "
           "value=D CHECKED>"),
       "c2=C2C C2D "},
      // Typed answers go behind the ticks, as typed.
      {"a typed field", "<P>Answer: <INPUT type=text name=c2 value=Eight></P>", "c2=C2=Eight "},
      {"an input without a type is a typed field", "<INPUT name=a1 value=x>", "c2=A1=x "},
      {"an empty field adds nothing", "<INPUT type=text name=c2 value=\"\">", "c2="},
      {"a typed text with blanks and quotes",
       Gbk("<INPUT type=text name=c2 value=\"北京 &quot;首都&quot;\">"),
       Gbk("c2=C2=北京 \"首都\" ")},
      {"ticks first, then fields in their order",
       "<INPUT type=text name=n value=7><INPUT type=radio CHECKED name=c2 value=B>"
       "<INPUT type=hidden name=h value=secret><INPUT type=text name=m value=9>",
       "c2=C2B N=7 M=9 "},
      {"markup typed into a field, which the view writes quoted",
       "<INPUT type=text name=c2 value=\"<b>\"><INPUT type=radio CHECKED name=c3 value=\"x>y\">",
       "c2=C3X>Y C2=<b> "},
      {"a text area beside the inputs",
       "<INPUT type=radio CHECKED name=c2 value=A><TEXTAREA name=why>because a &lt; b</TEXTAREA>",
       "c2=C2A WHY=because a < b "},
  };
  int fallbacks = 0;
  auto fallback = [&] {
    ++fallbacks;
    return Text("visible");
  };
  for (const Case& c : cases) EXPECT_EQ(TextAnswer(c.answer, fallback), c.expected) << c.what;
  EXPECT_EQ(fallbacks, 0) << "the visible text is read only when no input is there";
}

TEST(TextAnswer, WithoutInputsTheFallbackText) {
  const Text seen = Gbk("我的解答");
  auto fallback = [&] { return seen; };
  EXPECT_EQ(TextAnswer("<P>my answer</P>", fallback), seen);
  EXPECT_EQ(TextAnswer("<INPUT>", fallback), seen);  // the blank after INPUT is part of the mark
  EXPECT_EQ(TextAnswer("", fallback), seen);
}

}  // namespace

TEST(PadDrawing, KeptBehindTheMarkupAndSplitBack) {
  struct Case {
    Text markup;
    Text drawing;
  } cases[] = {
      {"<P>text</P>\r\n", "R0lGODdh\r\nAAAA"},
      {"<P>no line end</P>", "R0lG"},
      {"", "R0lG"},
  };
  for (const Case& c : cases) {
    const Text saved = WithPadDrawing(c.markup, c.drawing);
    Text markup, drawing;
    ASSERT_TRUE(SplitPadDrawing(saved, markup, drawing)) << saved;
    EXPECT_EQ(drawing, c.drawing);
    EXPECT_EQ(TextPos(c.markup, markup), c.markup.empty() ? 0 : 1);
    // The markup part holds the page and nothing of the drawing.
    EXPECT_EQ(TextPos("DrawPadImage", markup), 0);
  }
  Text markup, drawing;
  EXPECT_FALSE(SplitPadDrawing("<P>a page<!--DrawPad--></P>\r\n", markup, drawing));
  EXPECT_FALSE(SplitPadDrawing("<!--DrawPadImage\r\nR0lG", markup, drawing)) << "cut short";
}

}  // namespace exam
