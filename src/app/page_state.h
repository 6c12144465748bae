#pragma once
// The question page on screen and what the page changes have shown. Written by the page
// changes (paper/) alone, and cleared when a paper comes; the answer files, the overview's
// readers and the hand-in read it (TForm1::page()).
#include <set>
#include <vector>

#include "util/text.h"

namespace exam {

struct PageState {
  // The number of the page shown, as text; empty before the first page and while the
  // answer view changes over (nothing may be saved under it then).
  Text CurrentQuestionId;
  // The document number of that page.
  int DocNo = 0;
  // "docno" + question number + "=" + document number + "," for every page visited.
  Text DocNoList;
  // The question numbers of the paper, and those whose answer files count as answered on
  // the export's rule; the overview's buttons and count follow them.
  std::vector<int> OverviewQuestions;
  std::set<int> AnsweredQuestions;
};

}  // namespace exam
