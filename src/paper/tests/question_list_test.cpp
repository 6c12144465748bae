// The overview's list of questions and the texts it and the hand-in confirmation show.
#include "paper/question_list.h"

#include <gtest/gtest.h>

#include "util/gbk.h"

namespace exam {

namespace {

Text G(const char* utf8) { return GbkFromUtf8(utf8); }

TEST(QuestionList, EveryPageFoundByItsNumberWithItsAnswerPart) {
  const Text sep = G("※※※※※※");
  const Text paper = "<body><p>notice</p><!--NewQuestion ID=1 doc_no=1-->q1" + sep + "a1" +
                     "<!--NewQuestion ID=2-->no blank" + sep + "x" +
                     "<!--NewQuestion ID=03 doc_no=3-->leading zero" + sep + "y" +
                     "<!--NewQuestion ID=2 doc_no=2-->q2" + sep + "a2" +
                     "<!--NewQuestion ID=2 doc_no=9-->again" + sep + "shadowed" +
                     "<!--NewQuestion ID=5 doc_no=5-->q5" + sep + "a5</body>";
  const std::map<int, Text> parts = QuestionAnswerParts(paper, true);
  ASSERT_EQ(parts.size(), 3u);
  // As a page change cuts it: from the separator on, up to the next marker of any kind.
  EXPECT_EQ(parts.at(1), "a1");
  EXPECT_EQ(parts.at(2), "a2");  // the first page of a number is the one shown
  EXPECT_EQ(parts.at(5), "a5</body>");
  EXPECT_TRUE(QuestionAnswerParts("<body>no questions</body>", true).empty());
}

TEST(QuestionList, SummaryAndConfirmation) {
  EXPECT_EQ(OverviewSummary(10, 3), G("共 10 题，已答 3 题"));
  const Text ask = G("确定交卷吗?");
  struct Case {
    std::vector<int> questions;
    std::set<int> answered;
    const char* text;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 3}, "共 4 题，已答 2 题。\r\n以下题目尚未作答：\r\n第2、4题。\r\n"},
      {{1, 2}, {1, 2}, "共 2 题，已答 2 题。全部题目都已作答。\r\n"},
      {{1, 2, 3}, {}, "共 3 题，已答 0 题。\r\n以下题目尚未作答：\r\n第1、2、3题。\r\n"},
      // Eight numbers a line.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {5},
       "共 11 题，已答 1 "
       "题。\r\n以下题目尚未作答：\r\n第1、2、3、4、6、7、8、9、\r\n10、11题。\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConfirmationText(c.questions, c.answered, ask), G(c.text) + ask) << c.text;
}

}  // namespace

}  // namespace exam
