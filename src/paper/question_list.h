#pragma once
// The paper's questions as the overview lists them: their numbers in order and the answer
// part of each, as the page shows it before any answer.
#include <map>
#include <set>
#include <vector>

#include "util/text.h"

namespace exam {

// Every number n whose page the client can find ("<!--NewQuestion ID=" + n + " "), with the
// answer part cut as a page change cuts it (twoViews: the paper's layout mode).
std::map<int, Text> QuestionAnswerParts(const Text& paper, bool twoViews);

// "共 N 题，已答 M 题" for the overview.
Text OverviewSummary(size_t questions, size_t answered);

// The hand-in confirmation: the unanswered questions named ("以下题目尚未作答：第3、6题。")
// or all answered, then the question asked.
Text ConfirmationText(const std::vector<int>& questions, const std::set<int>& answered,
                      const Text& question);

}  // namespace exam
