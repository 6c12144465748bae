// Going back to a single-view page on the real engine shows exactly what the candidate left
// there, and leaving it again saves exactly that, however often.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "candidate.h"

namespace exam {

namespace {

using namespace roads;

Text SingleViewPaper() {
  return G(
      "<div class=notice><p>考试须知</p></div>\r\n"
      "<!--NewQuestion ID=1 doc_no=3201-->\r\n<h3>第1题</h3>\r\n"
      "<div class=ans id=answer>◎A east<br>\r\n◎B west<br>\r\n◎C north<br>\r\n</div>\r\n"
      "<!--NewQuestion ID=2 doc_no=3202-->\r\n<h3>第2题</h3>\r\n"
      "<div class=ans id=answer><p>答：<input type=text name=c2 size=20></p></div>\r\n"
      "<!--NewQuestion ID=3 doc_no=3203-->\r\n<h3>第3题</h3>\r\n"
      "<div class=ans id=answer><p>（在此直接输入）</p></div>\r\n");
}

TEST_F(Roads, SingleViewRevisitsNeverGrowWhatIsSaved) {
  c.open(SingleViewPaper(), false);
  ASSERT_EQ(c.eval("document.querySelectorAll('input[type=radio]').length"), "3");
  c.clickOn("input[value='B west']");
  c.go("2");
  c.selectAllAndType("input[name=c2]", "sunrise");
  c.go("3");
  const Text first = c.file("1");
  ASSERT_NE(TextPos("value=\"B west\" CHECKED", first), 0) << first;
  for (int round = 1; round <= 4; ++round) {
    for (const char* n : {"1", "2", "3"}) c.go(n);
    SCOPED_TRACE(round);
    EXPECT_EQ(c.file("1"), first);
  }
  c.go("1");
  EXPECT_EQ(c.eval("document.querySelectorAll('input[type=radio]').length"), "3");
  EXPECT_EQ(c.eval("document.querySelector('input[type=radio]:checked').value"), "B west");
  c.go("2");
  EXPECT_EQ(c.eval("document.querySelectorAll('input[name=c2]').length"), "1");
  EXPECT_EQ(c.eval("document.querySelector('input[name=c2]').value"), "sunrise");
}

// The answer element is itself the field the candidate fills in.
TEST_F(Roads, SingleViewAnswerElementThatIsAFieldKeepsItsState) {
  struct Case {
    const char* what;
    const char* element;
    std::function<void(Candidate&)> answer;
    const char* state;  // script giving the element's live state
    const char* expected;
    const char* inFile;  // what the answer file holds of it
  } cases[] = {
      {"a textarea", "<textarea id=answer rows=4 cols=40>default text</textarea>",
       [](Candidate& who) { who.selectAllAndType("#answer", "my essay & more"); },
       "document.getElementById('answer').value", "my essay & more", "my essay &amp; more"},
      {"a text input", "<input type=text id=answer value=start>",
       [](Candidate& who) { who.selectAllAndType("#answer", "typed"); },
       "document.getElementById('answer').value", "typed", "value=typed"},
      {"a check box", "<input type=checkbox id=answer value=yes>",
       [](Candidate& who) { who.clickOn("#answer"); },
       "String(document.getElementById('answer').checked)", "true", " CHECKED"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Text paper =
        Text("<!--NewQuestion ID=1 doc_no=1-->\r\n<p>Q1</p>") + k.element +
        "\r\n<!--NewQuestion ID=2 doc_no=2-->\r\n<p>Q2</p><div id=answer>two</div>\r\n";
    c.open(paper, false);
    k.answer(c);
    ASSERT_EQ(c.eval(k.state), k.expected);
    c.go("2");
    EXPECT_NE(TextPos(k.inFile, c.file("1")), 0) << c.file("1");
    c.go("1");
    EXPECT_EQ(c.eval(k.state), k.expected);
    c.go("2");
    c.go("1");
    EXPECT_EQ(c.eval(k.state), k.expected) << "a second revisit";
    QFile::remove(QStringFromGbk(c.path("1")));
    QFile::remove(QStringFromGbk(c.path("2")));
  }
}

TEST_F(Roads, ZeroOrANegativeNumberNeverWipesQuestionOne) {
  for (const char* box : {"0", "-3"}) {
    SCOPED_TRACE(box);
    c.open(SingleViewPaper(), false);
    c.clickOn("input[value='C north']");
    c.go("2");
    const Text saved = c.file("1");
    ASSERT_NE(TextPos("CHECKED", saved), 0) << saved;
    c.go(box);
    ASSERT_FALSE(ff.dialogs->messages.empty());
    c.go("2");  // leaves the page shown for the number, the text before question 1
    EXPECT_EQ(c.file("1"), saved);
    c.go("1");
    EXPECT_EQ(c.eval("document.querySelector('input[type=radio]:checked').value"), "C north");
    QFile::remove(QStringFromGbk(c.path("1")));
  }
}

}  // namespace

}  // namespace exam
