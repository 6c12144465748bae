#include "paper/question_list.h"

#include "paper/paper.h"
#include "util/gbk.h"

namespace exam {

std::map<int, Text> QuestionAnswerParts(const Text& paper, bool twoViews) {
  return Paper(paper).answerParts(twoViews);
}

Text OverviewSummary(size_t questions, size_t answered) {
  return GbkFromUtf8("共 ") + IntText(static_cast<long long>(questions)) +
         GbkFromUtf8(" 题，已答 ") + IntText(static_cast<long long>(answered)) + GbkFromUtf8(" 题");
}

Text ConfirmationText(const std::vector<int>& questions, const std::set<int>& answered,
                      const Text& question) {
  // Eight numbers a line: a message box does not break a run of them well.
  constexpr int kPerLine = 8;
  Text missing;
  int onLine = 0;
  for (const int n : questions) {
    if (answered.count(n)) continue;
    if (onLine == kPerLine) {
      missing += GbkFromUtf8("、") + "\r\n";
      onLine = 0;
    } else if (!missing.empty()) {
      missing += GbkFromUtf8("、");
    }
    missing += IntText(n);
    ++onLine;
  }
  const Text head = OverviewSummary(questions.size(), answered.size()) + GbkFromUtf8("。");
  if (missing.empty()) return head + GbkFromUtf8("全部题目都已作答。") + "\r\n" + question;
  return head + "\r\n" + GbkFromUtf8("以下题目尚未作答：") + "\r\n" + GbkFromUtf8("第") + missing +
         GbkFromUtf8("题。") + "\r\n" + question;
}

}  // namespace exam
