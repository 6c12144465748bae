#include "paper/question_page.h"

#include <gtest/gtest.h>

#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

const Text kSep = G("※※※※※※");

// A two-view paper: a preamble, questions 1, 2 and 10, question 2 without a separator.
Text TwoViewPaper() {
  return "<html>pre" + Text("<!--NewQuestion ID=1 doc_no=101-->Q1") + kSep + "A1" +
         "<!--NewQuestion ID=2 doc_no=102-->Q2 no separator" +
         "<!--NewQuestion ID=10 doc_no=110-->Q10" + kSep + "A10";
}

TEST(QuestionPage, FindPage) {
  const Text paper = TwoViewPaper();
  struct Case {
    int32_t asked;
    int32_t number;
    int start;
    bool pastEnd, notFound;
  } cases[] = {
      {1, 1, static_cast<int>(paper.find("<!--NewQuestion ID=1 ")) + 1, false, false},
      {10, 10, static_cast<int>(paper.find("<!--NewQuestion ID=10 ")) + 1, false, false},
      {3, 1, static_cast<int>(paper.find("<!--NewQuestion ID=1 ")) + 1, true, false},
      {0, 0, 1, false, true},
      {-5, -5, 1, false, true},
  };
  for (const Case& c : cases) {
    const PageSearch s = FindPage(paper, c.asked);
    EXPECT_EQ(s.number, c.number) << c.asked;
    EXPECT_EQ(s.start, c.start) << c.asked;
    EXPECT_EQ(s.pastEnd, c.pastEnd) << c.asked;
    EXPECT_EQ(s.notFound, c.notFound) << c.asked;
  }
}

TEST(QuestionPage, MarkersWithoutABlankAreNeverFound) {
  const Text paper = "<!--NewQuestion ID=1-->" + kSep + "A<!--NewQuestion ID=2-->" + kSep + "B";
  for (int32_t n : {1, 2, 3}) {
    const PageSearch s = FindPage(paper, n);
    EXPECT_TRUE(s.notFound) << n;
    EXPECT_EQ(s.pastEnd, n > 1) << n;
    EXPECT_EQ(s.start, 1);
  }
}

TEST(QuestionPage, CutTwoViews) {
  const Text paper = TwoViewPaper();
  struct Case {
    int32_t n;
    Text question, answer;
  } cases[] = {
      {1, "<!--NewQuestion ID=1 doc_no=101-->Q1", "A1"},
      {10, "<!--NewQuestion ID=10 doc_no=110-->Q10", "A10"},
      // Without its own separator the question part runs across later markers.
      {2, "<!--NewQuestion ID=2 doc_no=102-->Q2 no separator<!--NewQuestion ID=10 doc_no=110-->Q10",
       "A10"},
  };
  for (const Case& c : cases) {
    const PageParts p = CutPage(paper, FindPage(paper, c.n).start, true);
    EXPECT_EQ(p.questionPart, c.question) << c.n;
    EXPECT_EQ(p.answerPart, c.answer) << c.n;
  }
  // From the first byte: the preamble comes with question 1.
  const PageParts first = CutPage(paper, 1, true);
  EXPECT_EQ(first.questionPart, "<html>pre<!--NewQuestion ID=1 doc_no=101-->Q1");
  EXPECT_EQ(first.answerPart, "A1");
  // A last page without separator: everything is question part, the answer part is empty.
  const Text tail = "<!--NewQuestion ID=1 doc_no=1-->only question";
  EXPECT_EQ(CutPage(tail, 1, true).questionPart, tail);
  EXPECT_EQ(CutPage(tail, 1, true).answerPart, "");
}

TEST(QuestionPage, CutOneView) {
  const Text long1(2000, 'a');
  const Text paper =
      "pre --> x<!--NewQuestion ID=1 doc_no=5-->answer one<!--NewQuestion ID=2 doc_no=6-->" + long1;
  const PageParts one = CutPage(paper, FindPage(paper, 1).start, false);
  EXPECT_EQ(one.answerPart, "answer one");
  EXPECT_EQ(one.questionPart.substr(0, 36), "<!--NewQuestion ID=1 doc_no=5-->answ");
  EXPECT_EQ(one.questionPart.size(), 1024u);
  const PageParts two = CutPage(paper, FindPage(paper, 2).start, false);
  EXPECT_EQ(two.answerPart, long1);
  EXPECT_EQ(two.questionPart.size(), 1024u);
  // From the first byte: from the paper's first "-->" to the next marker.
  EXPECT_EQ(CutPage(paper, 1, false).answerPart, " x");
}

TEST(QuestionPage, MarkersBeginOnCharacterBoundaries) {
  struct Case {
    Text pattern, text;
    int pos;
  } cases[] = {
      {G("□"), G("乙酸丁酯"), 0},  // B6 A1 F5 A5: A1 F5 across two characters
      {G("□"), G("丁酯□"), 5},
      {"doc_no=",
       "\xB5"
       "doc_no=1",
       0},  // "d" as the trail byte of B5 64
      {"doc_no=", "a doc_no=1", 3},
      {"x", "", 0},
      {"", "abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CharTextPos(c.pattern, c.text), c.pos) << c.text;
}

TEST(QuestionPage, OptionMarkers) {
  const Text radio = G("◎"), check = G("□");
  const Text radioInput = "<input type=radio name=c2 value=\"";
  const Text checkInput = "<input type=checkbox name=c2 value=\"";
  struct Case {
    const char* what;
    Text in, out;
  } cases[] = {
      {"radio options, value to the line end", radio + "A " + radio + G("B 北京") + "\r\n",
       radioInput + "A \">A " + radioInput + G("B 北京") + "\">" + G("B 北京") + "\r\n"},
      {"text before the first marker stays", "Pick:" + check + "X<br>" + check + "YZ",
       "Pick:" + checkInput + "X<br>\">X<br>" + checkInput + "YZ\">YZ"},
      {"both: only the check boxes", radio + "A " + check + "B " + check + "CD",
       radio + "A " + checkInput + "B \">B " + checkInput + "CD\">CD"},
      {"CR at position 2 is kept in the value", radio + "A\r\n" + radio + "AB\r\n",
       radioInput + "A\r\n\">A\r\n" + radioInput + "AB\">AB\r\n"},
      {"< at position 3 cuts", radio + "AB<b>x</b>", radioInput + "AB\">AB<b>x</b>"},
      {"a 1-byte remainder is dropped", radio + "A " + radio + "B", radioInput + "A \">A "},
      {"no markers", "plain <b>text</b>", "plain <b>text</b>"},
      // "丁酯" is B6 A1 F5 A5: the bytes of "□" stand across its two characters.
      {"a marker's bytes across two characters are no marker", radio + G("A 乙酸丁酯"),
       radioInput + G("A 乙酸丁酯") + "\">" + G("A 乙酸丁酯")},
      {"a quote in a value is escaped", radio + "He said \"yes\"<br>" + radio + "He said \"no\"",
       radioInput + "He said &quot;yes&quot;\">He said \"yes\"<br>" + radioInput +
           "He said &quot;no&quot;\">He said \"no\""},
      {"nor does such a word split an option", check + G("A 丁酯 ") + check + "B ",
       checkInput + G("A 丁酯 ") + "\">" + G("A 丁酯 ") + checkInput + "B \">B "},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertOptionMarkers(c.in), c.out) << c.what;
}

TEST(QuestionPage, DocNo) {
  struct Case {
    Text part;
    int32_t docNo;
    bool ok;
  } cases[] = {
      {"<!--NewQuestion ID=1 doc_no=1203-->", 1203, true},
      {"<!--NewQuestion ID=1 doc_no= 12 03 -->", 1203, true},
      {"<!--NewQuestion ID=1 doc_no=77>", 77, true},
      {"<!--NewQuestion ID=1 -->", 0, false},
      {"<!--NewQuestion ID=1 doc_no=12ab-->", 12, false},
      {"<!--NewQuestion ID=1 doc_no=-->", 0, false},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(ReadDocNo(c.part, ok), c.docNo) << c.part;
    EXPECT_EQ(ok, c.ok) << c.part;
  }
}

TEST(QuestionPage, DocNoListKeepsTheFirstEntryPerNumber) {
  Text list;
  AddDocNoEntry(list, 1, 1203);
  AddDocNoEntry(list, 2, 1207);
  AddDocNoEntry(list, 1, 9999);
  AddDocNoEntry(list, 11, 5);
  AddDocNoEntry(list, 1, 8);
  AddDocNoEntry(list, -5, 0);
  EXPECT_EQ(list, "docno1=1203,docno2=1207,docno11=5,docno-5=0,");
  Text other = "docno11=5,";
  AddDocNoEntry(other, 1, 3);
  EXPECT_EQ(other, "docno11=5,docno1=3,");
}

TEST(QuestionPage, DesignModeDecision) {
  struct Case {
    Text part;
    bool on;
  } cases[] = {
      {"<p>write here</p>", true},
      {"<input type=text name=a>", false},
      {"<script>x()</script>", false},
      {"<INPUT type=text name=a>", true},
      {"<SCRIPT>x()</SCRIPT>", true},
      {"<input>", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerDesignMode(c.part), c.on) << c.part;
}

TEST(QuestionPage, NumberBoxAndButtons) {
  struct Case {
    Text box;
    int32_t enter, previous, next;
  } cases[] = {
      {"abc", 1, 1, 2},
      {"0", 0, 1, 1},
      {"-5", -5, 1, 1},
      {"1", 1, 1, 2},
      {"7", 7, 6, 8},
      {"2147483647", 2147483647, 2147483646, 1},
      {"-2147483648", -2147483648, 2147483647, 1},
      {"", 1, 1, 2},
      {"3 ", 1, 1, 2},
  };
  for (const Case& c : cases) {
    const int32_t n = ReadQuestionNumber(c.box);
    EXPECT_EQ(n, c.enter) << c.box;
    EXPECT_EQ(PreviousQuestion(n), c.previous) << c.box;
    EXPECT_EQ(NextQuestion(n), c.next) << c.box;
  }
}

TEST(QuestionPage, WaitCaptionDots) {
  Text caption = G("读取试卷 .");
  ASSERT_EQ(caption.size(), 10u);
  for (int i = 0; i < 70; ++i) caption = GrowWaitCaption(caption);
  EXPECT_EQ(caption, G("读取试卷 .") + Text(70, '.'));  // 80 bytes: nothing removed yet
  caption = GrowWaitCaption(caption);                   // 81 bytes
  EXPECT_EQ(caption, G("读取试卷 .."));
  // A long caption without dots gains them until there are ten, which go together.
  const Text reply(100, 'r');
  caption = reply;
  for (int i = 0; i < 9; ++i) caption = GrowWaitCaption(caption);
  EXPECT_EQ(caption, reply + Text(9, '.'));
  EXPECT_EQ(GrowWaitCaption(caption), reply);
}

}  // namespace

}  // namespace exam
