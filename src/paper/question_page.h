#pragma once
// Question pages of the paper: finding and cutting a page, the option markers, the
// document number, and the small decisions a page change makes.
#include <cstdint>

#include "util/text.h"

namespace exam {

// TextPos on character boundaries: a match never begins on a trail byte, so the bytes of a
// marker across two characters ("丁酯" holds those of "□") are no marker.
int CharTextPos(const Text& pattern, const Text& text);

// Marker that opens the page of question n: "<!--NewQuestion ID=" + n + " ".
Text QuestionMarker(int32_t n);

struct PageSearch {
  int32_t number = 1;     // the number the page was searched for (and the box shows)
  int start = 1;          // 1-based position of the page in the paper
  bool pastEnd = false;   // "已到末尾! 返回第1题!"
  bool notFound = false;  // "翻题出现错误！": cut from the first byte
};

// Searches the page of n; a number above 1 without a page falls back to question 1.
// This and the two below read the text as a Paper (paper/paper.h) reads it; the window
// asks its Paper, which has read the paper once.
PageSearch FindPage(const Text& paper, int32_t n);

struct PageParts {
  Text questionPart;
  Text answerPart;
};

// Cuts the page that begins at start (1-based). Two views: the question part runs to the
// first separator, the answer part from there to the next marker. One view: the question
// part is the first kSingleViewQuestionBytes (only read for doc_no=), the answer part follows the
// first "-->" up to the next marker.
PageParts CutPage(const Text& paper, int start, bool twoViews);

// Option markers ("◎" radio, "□" check box; a page with any "□" converts only those)
// turned into inputs of the group c2; a page without either is returned unchanged.
Text ConvertOptionMarkers(const Text& answerPart);

// The number after "doc_no=" (blanks removed); ok is false when it is no whole number,
// and the value is then that of the digits read before the first other character.
int32_t ReadDocNo(const Text& questionPart, bool& ok);

// "docno" + n + "=" + docNo + ",", appended only when n has no entry yet.
void AddDocNoEntry(Text& docNoList, int32_t n, int32_t docNo);

// Design mode of the answer view: on unless the part has "<script" or "<input ".
bool AnswerDesignMode(const Text& answerPart);

// The number in the question box; text that is no whole number counts as 1.
int32_t ReadQuestionNumber(const Text& text);
// The previous and next numbers of the navigation buttons: 32-bit wrap, below 1 is 1.
int32_t PreviousQuestion(int32_t n);
int32_t NextQuestion(int32_t n);

// The wait caption one tick later: a dot more; past 80 bytes every run of ten dots goes.
Text GrowWaitCaption(const Text& caption);

}  // namespace exam
