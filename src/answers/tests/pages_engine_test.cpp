// Question pages on the real engine: what the paper writes comes out as inputs and markup
// that the engine keeps and that come back unchanged from the answer file.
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

TEST_F(Roads, OptionMarkersAreFoundOnlyAsWholeCharacters) {
  struct Case {
    const char* what;
    Text part;
    const char* radios;
    const char* boxes;
    const char* values;
  } cases[] = {
      // "丁酯" is B6 A1 F5 A5: A1 F5 is "□" across its two characters.
      {"a check box mark inside a word", G("◎A 乙酸乙酯<br>\r\n◎B 乙酸丁酯<br>\r\n"), "2", "0",
       "A 乙酸乙酯|B 乙酸丁酯"},
      {"real check boxes beside that word", G("□A 丁酯<br>\r\n□B 乙酯<br>\r\n"), "0", "2",
       "A 丁酯|B 乙酯"},
      {"quotes in option texts", G("◎He said \"yes\"<br>\r\n◎He said \"no\"<br>\r\n"), "2", "0",
       "He said \"yes\"|He said \"no\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.open("<!--NewQuestion ID=1 doc_no=1--><p>Q1</p>" + kSep + k.part, true);
    EXPECT_EQ(c.eval("document.querySelectorAll('input[type=radio]').length"), k.radios);
    EXPECT_EQ(c.eval("document.querySelectorAll('input[type=checkbox]').length"), k.boxes);
    EXPECT_EQ(
        Utf8FromGbk(GbkFromQString(c.eval("Array.prototype.map.call(document.querySelectorAll('"
                                          "input'), function(i){return i.value;}).join('|')"))),
        k.values);
    // The last option ticked comes back ticked, and only it.
    c.clickOn("input:last-of-type");
    c.go("1");
    const std::string values = k.values;
    EXPECT_EQ(Utf8FromGbk(
                  GbkFromQString(c.eval("Array.prototype.map.call(document.querySelectorAll('input:"
                                        "checked'), function(i){return i.value;}).join('|')"))),
              values.substr(values.rfind('|') + 1));
    QFile::remove(QStringFromGbk(c.path("1")));
  }
}

TEST_F(Roads, TwoViewPageKeepsItsLeadingStyleAndScript) {
  const Text paper =
      "<!--NewQuestion ID=1 doc_no=1--><p>Q1</p>" + kSep +
      "<style>.big{font-size:40px}</style><script>function copyPath(){return 1;}</script>"
      "<p class=big id=p>text</p><input name=x id=x>\r\n"
      "<!--NewQuestion ID=2 doc_no=2--><p>Q2</p>" +
      kSep + "<p>two</p>\r\n";
  c.open(paper, true);
  ASSERT_EQ(c.eval("getComputedStyle(document.getElementById('p')).fontSize"), "40px");
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE(visit);
    c.go("2");
    const Text saved = c.file("1");
    EXPECT_NE(TextPos("<STYLE>", saved), 0) << saved;
    EXPECT_NE(TextPos("<SCRIPT>", saved), 0) << saved;
    c.go("1");
    EXPECT_EQ(c.eval("getComputedStyle(document.getElementById('p')).fontSize"), "40px");
    EXPECT_EQ(c.eval("typeof copyPath"), "function");
  }
}

}  // namespace

}  // namespace exam

namespace exam {

namespace {

using namespace roads;

// The centre of the text node that follows the n-th input (0-based), in the view.
QPoint TextAfterInput(Candidate& c, int n) {
  const QStringList xy =
      c.eval(QStringLiteral(
                 "(function(){var t=document.querySelectorAll('input')[%1].nextSibling;"
                 "while(t&&t.nodeType!==3)t=t.firstChild||t.nextSibling;"
                 "var r=document.createRange();r.selectNodeContents(t);"
                 "var b=r.getBoundingClientRect();"
                 "return Math.round(b.left+b.width/2)+','+Math.round(b.top+b.height/2);})()")
                 .arg(n))
          .split(',');
  return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
}

QString Ticked(Candidate& c) {
  return c.eval(
      "Array.prototype.map.call(document.querySelectorAll('input'),function(i){return "
      "i.checked?'1':'0';}).join('')");
}

TEST_F(Roads, AClickOnAnOptionsTextTicksItAndTheSavedMarkupStaysAsItWas) {
  const Text paper = "<!--NewQuestion ID=1 doc_no=1--><p>Q1</p>" + kSep +
                     G("<p>请选择：</p>□A 北京<br>\r\n□B <b>上海</b><br>\r\n□C 广州<br>\r\n");
  c.open(paper, true);
  // Larger than the engine's 13 pixels.
  EXPECT_GE(c.eval("document.querySelector('input').getBoundingClientRect().width").toDouble(), 18);

  struct Step {
    const char* what;
    int text;  // the input whose text is clicked; -1: the page's instruction
    const char* ticked;
  } steps[] = {
      {"a plain option text", 0, "100"},
      {"an option text in bold", 1, "110"},
      {"the same text again unticks a box", 0, "010"},
      {"the instruction above the options ticks nothing", -1, "010"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const QPoint at =
        s.text >= 0 ? TextAfterInput(c, s.text)
                    : view_input::CenterOfElement(c.form().WBAns, "document.querySelector('p')");
    QTest::mouseClick(view_input::Input(c.form().WBAns), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(c.until([&] { return Ticked(c) == s.ticked; })) << Ticked(c).toStdString();
  }
  c.go("1");
  const Text byText = c.file("1");
  EXPECT_EQ(Ticked(c), "010");

  // The same answer given on the box itself leaves the same bytes.
  QFile::remove(QStringFromGbk(c.path("1")));
  c.open(paper, true);
  c.clickOn("input:nth-of-type(2)");
  c.go("1");
  EXPECT_EQ(c.file("1"), byText);
  EXPECT_EQ(TextPos("style", AsciiLower(byText)), 0) << byText;
  EXPECT_EQ(TextPos("label", AsciiLower(byText)), 0) << byText;
}

}  // namespace

}  // namespace exam
