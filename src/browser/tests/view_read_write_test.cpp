// The read/write part of the browser view contract, one table of cases run on the real
// engine and on the window tests' double (FakeBrowserView), so that the double answers the
// window's logic as the real view does. Texts are given in the form the real view writes
// them (upper-case tag names, unquoted attribute values), which the double hands back as
// given.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "browser/browser_view.h"
#include "fake_browser_view.h"
#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

struct RealView {
  static std::unique_ptr<BrowserView> make(QWidget* parent) { return MakeWebEngineView(parent); }
};

struct FakeView {
  static std::unique_ptr<BrowserView> make(QWidget* parent) {
    return std::make_unique<FakeBrowserView>(parent);
  }
};

class ViewNames {
 public:
  template <class View>
  static std::string GetName(int) {
    return std::is_same_v<View, RealView> ? "Engine" : "Fake";
  }
};

template <class View>
class ViewReadWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = std::make_unique<QWidget>();
    view = View::make(parent.get());
  }
  void TearDown() override {
    view.reset();
    parent.reset();
  }
  void load(const Text& html) { view->loadHtml(html); }

  std::unique_ptr<QWidget> parent;
  std::unique_ptr<BrowserView> view;
};

using Views = ::testing::Types<RealView, FakeView>;
TYPED_TEST_SUITE(ViewReadWrite, Views, ViewNames);

struct ReadCase {
  const char* name;
  Text html;
  Text bodyMarkup;
  Text bodyText;
  Text rootMarkup;
  Text rootText;
};

TYPED_TEST(ViewReadWrite, ALoadedTextReadsBack) {
  const ReadCase cases[] = {
      {"GbkDocument",
       G("<HTML><HEAD><TITLE>标题</TITLE></HEAD><BODY><P>中文答卷 ABC</P></BODY></HTML>"),
       G("<P>中文答卷 ABC</P>"), G("中文答卷 ABC"),
       G("<HEAD><TITLE>标题</TITLE></HEAD><BODY><P>中文答卷 ABC</P></BODY>"), G("中文答卷 ABC")},
      {"LowerCaseWrapper", "<html><head></head><body>ok</body></html>", "ok", "ok",
       "<HEAD></HEAD><BODY>ok</BODY>", "ok"},
      {"FragmentWithoutBody", "<P id=answer>x</P>", "<P id=answer>x</P>", "x",
       "<HEAD></HEAD><BODY><P id=answer>x</P></BODY>", "x"},
      {"HeadWithoutBodyTags", "<HTML><HEAD><TITLE>t</TITLE></HEAD><P>x</P></HTML>", "<P>x</P>", "x",
       "<HEAD><TITLE>t</TITLE></HEAD><BODY><P>x</P></BODY>", "x"},
      {"EmptyBody", "<HTML><BODY></BODY></HTML>", "", "", "<HEAD></HEAD><BODY></BODY>", ""},
      {"EntitiesReadAsCharacters", "<P>a&amp;b &lt;c&gt; \"d\"</P>",
       "<P>a&amp;b &lt;c&gt; \"d\"</P>", "a&b <c> \"d\"",
       "<HEAD></HEAD><BODY><P>a&amp;b &lt;c&gt; \"d\"</P></BODY>", "a&b <c> \"d\""},
      {"BlocksAndBreaks", "<DIV>a</DIV><DIV>b<BR>c</DIV>", "<DIV>a</DIV><DIV>b<BR>c</DIV>",
       "a\nb\nc", "<HEAD></HEAD><BODY><DIV>a</DIV><DIV>b<BR>c</DIV></BODY>", "a\nb\nc"},
      {"Paragraphs", "<P>a</P><P>b</P>", "<P>a</P><P>b</P>", "a\n\nb",
       "<HEAD></HEAD><BODY><P>a</P><P>b</P></BODY>", "a\n\nb"},
      {"WhiteSpaceRunsReadAsOneBlank", "<P>a  \n b</P>", "<P>a  \n b</P>", "a b",
       "<HEAD></HEAD><BODY><P>a  \n b</P></BODY>", "a b"},
      {"ScriptsStylesAndCommentsAreNoText",
       "<!--note--><P>a</P><SCRIPT>var s = '<b>x</b>';</SCRIPT><STYLE>p { color: red }</STYLE>",
       "<!--note--><P>a</P><SCRIPT>var s = '<b>x</b>';</SCRIPT><STYLE>p { color: red }</STYLE>",
       "a",
       "<HEAD></HEAD><BODY><!--note--><P>a</P><SCRIPT>var s = '<b>x</b>';</SCRIPT><STYLE>p { "
       "color: red }</STYLE></BODY>",
       "a"},
      {"LoginReply",
       G("<html><head><TITLE>ok</TITLE></head><body>ZEPHRAN LOGIN SUCCESS! "
         "uname=张三+pw1,dept=d1,time=t1</body></html>"),
       G("ZEPHRAN LOGIN SUCCESS! uname=张三+pw1,dept=d1,time=t1"),
       G("ZEPHRAN LOGIN SUCCESS! uname=张三+pw1,dept=d1,time=t1"),
       G("<HEAD><TITLE>ok</TITLE></HEAD><BODY>ZEPHRAN LOGIN SUCCESS! "
         "uname=张三+pw1,dept=d1,time=t1</BODY>"),
       G("ZEPHRAN LOGIN SUCCESS! uname=张三+pw1,dept=d1,time=t1")},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    this->load(c.html);
    EXPECT_EQ(this->view->bodyMarkup(), c.bodyMarkup);
    EXPECT_EQ(this->view->bodyText(), c.bodyText);
    EXPECT_EQ(this->view->rootMarkup(), c.rootMarkup);
    EXPECT_EQ(this->view->rootText(), c.rootText);
  }
}

struct ElementCase {
  const char* name;
  Text body;
  bool found;
  Text markup;  // of the element with id "answer"
};

TYPED_TEST(ViewReadWrite, AnElementReadsByItsId) {
  const ElementCase cases[] = {
      {"NestedOfTheSameName", "<DIV id=answer><DIV>a</DIV>b</DIV><DIV>c</DIV>", true,
       "<DIV>a</DIV>b"},
      {"QuotedId", "<DIV class=x id=\"answer\">y</DIV>", true, "y"},
      {"IdBeforeOtherAttributes", "<DIV id=answer class=x>y</DIV>", true, "y"},
      {"GbkContent", G("<DIV id=answer><B>旧答案</B></DIV>"), true, G("<B>旧答案</B>")},
      {"EmptyElement", "<DIV id=answer></DIV><P>after</P>", true, ""},
      {"AnotherAttributeEndingInId", "<P data-id=answer>no</P><DIV id=answer>yes</DIV>", true,
       "yes"},
      {"TheIdWrittenInText", "<P>id=answer here</P><DIV id=answer>yes</DIV>", true, "yes"},
      {"ALongerId", "<P id=answer2>no</P><P id=answer>yes</P>", true, "yes"},
      {"AnInputGivesItsOwnTag", "<INPUT id=answer name=t value=a><P>after</P>", true,
       "<INPUT id=answer name=t value=a>"},
      {"ATextareaGivesItsText", "<TEXTAREA id=answer name=a>x&lt;y</TEXTAREA>", true, "x&lt;y"},
      {"None", "<P id=other>x</P><P>answer</P>", false, ""},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    this->load("<HTML><BODY>" + c.body + "</BODY></HTML>");
    Text markup;
    EXPECT_EQ(this->view->elementMarkup("answer", markup), c.found);
    EXPECT_EQ(markup, c.markup);
  }
}

struct WriteCase {
  const char* name;
  Text body;
  Text markup;  // written into the element with id "answer"
  bool found;
  Text after;  // the body then
};

TYPED_TEST(ViewReadWrite, AnElementWrittenByItsIdReadsBackInTheBody) {
  const WriteCase cases[] = {
      {"Division", "<P>q</P><DIV id=answer><B>old</B></DIV><P>after</P>", G("<I>新</I>"), true,
       G("<P>q</P><DIV id=answer><I>新</I></DIV><P>after</P>")},
      {"NestedOfTheSameName", "<DIV id=answer><DIV>old</DIV></DIV><DIV>next</DIV>", "new", true,
       "<DIV id=answer>new</DIV><DIV>next</DIV>"},
      {"Textarea", "<TEXTAREA id=answer name=a>old</TEXTAREA>", "new &amp; more", true,
       "<TEXTAREA id=answer name=a>new &amp; more</TEXTAREA>"},
      {"TextInput", "<INPUT id=answer name=t value=a><P>after</P>",
       "<INPUT id=answer name=t value=b>", true, "<INPUT id=answer name=t value=b><P>after</P>"},
      {"TickedBox", "<INPUT type=checkbox id=answer name=c value=A>",
       "<INPUT type=checkbox id=answer name=c value=A CHECKED>", true,
       "<INPUT type=checkbox id=answer name=c value=A CHECKED>"},
      {"None", "<P id=other>x</P>", "new", false, "<P id=other>x</P>"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    this->load("<HTML><BODY>" + c.body + "</BODY></HTML>");
    EXPECT_EQ(this->view->setElementMarkup("answer", c.markup), c.found);
    EXPECT_EQ(this->view->bodyMarkup(), c.after);
  }
}

TYPED_TEST(ViewReadWrite, AWrittenBodyKeepsTheHead) {
  this->load(G("<HTML><HEAD><TITLE>题目</TITLE></HEAD><BODY><P>old</P></BODY></HTML>"));
  this->view->setBodyMarkup(G("<P>新</P><DIV id=answer>a</DIV>"));
  EXPECT_EQ(this->view->bodyMarkup(), G("<P>新</P><DIV id=answer>a</DIV>"));
  EXPECT_EQ(this->view->rootMarkup(),
            G("<HEAD><TITLE>题目</TITLE></HEAD><BODY><P>新</P><DIV id=answer>a</DIV></BODY>"));
  EXPECT_EQ(this->view->bodyText(), G("新\n\na"));
  Text markup;
  ASSERT_TRUE(this->view->elementMarkup("answer", markup));
  EXPECT_EQ(markup, "a");
}

TYPED_TEST(ViewReadWrite, DesignModeIsRememberedAcrossLoads) {
  EXPECT_FALSE(this->view->designMode());
  this->view->setDesignMode(true);
  this->load("<P>one</P>");
  EXPECT_TRUE(this->view->designMode());
  this->load("<P>two</P>");
  EXPECT_TRUE(this->view->designMode());
  this->view->setDesignMode(false);
  this->load("<P>three</P>");
  EXPECT_FALSE(this->view->designMode());
  EXPECT_EQ(this->view->bodyText(), "three");
}

TYPED_TEST(ViewReadWrite, AViewThatNeverLoadedReadsEmpty) {
  EXPECT_EQ(this->view->bodyText(), "");
  EXPECT_EQ(this->view->bodyMarkup(), "");
  EXPECT_EQ(this->view->rootText(), "");
  EXPECT_EQ(this->view->rootMarkup(), "");
  Text markup;
  EXPECT_FALSE(this->view->elementMarkup("answer", markup));
  EXPECT_FALSE(this->view->setElementMarkup("answer", "x"));
}

TYPED_TEST(ViewReadWrite, AReleasedViewReadsAsTheBlankPageAndLoadsAgain) {
  this->load("<P id=answer>x</P>");
  ASSERT_EQ(this->view->bodyText(), "x");
  this->view->releaseRenderer();
  EXPECT_EQ(this->view->bodyText(), "");
  EXPECT_EQ(this->view->bodyMarkup(), "");
  EXPECT_EQ(this->view->rootMarkup(), "<HEAD></HEAD><BODY></BODY>");
  Text markup;
  EXPECT_FALSE(this->view->elementMarkup("answer", markup));
  this->load("<P id=answer>y</P>");
  ASSERT_TRUE(this->view->elementMarkup("answer", markup));
  EXPECT_EQ(markup, "y");
}

TYPED_TEST(ViewReadWrite, AChosenFileGoesIntoTheFirstFileInput) {
  QTemporaryDir dir;
  const QString native = QDir::toNativeSeparators(QDir(dir.path()).filePath("answer.txt"));
  const Text path = GbkFromUtf8(native.toStdString());
  this->load("<P>q</P><INPUT type=file name=c2 id=f><INPUT type=file name=c3 id=g>");
  ASSERT_TRUE(this->view->setChosenFile(path));
  EXPECT_EQ(this->view->bodyMarkup(), "<P>q</P><INPUT type=file name=c2 id=f value=" + path +
                                          "><INPUT type=file name=c3 id=g>");
  this->load("<P>q</P><INPUT name=t>");
  EXPECT_FALSE(this->view->setChosenFile(path));
  EXPECT_EQ(this->view->bodyMarkup(), "<P>q</P><INPUT name=t>");
}

}  // namespace

}  // namespace exam
