#pragma once
// The markers a paper is written with, and the one rule of its layout: client and server read
// the paper with these and no copies of them.
#include <cstddef>

#include "util/text.h"

namespace exam {

// "※※※※※※" in GBK (12 bytes): the question part before it, the answer part after it.
const Text& PageSeparator();

// Opens the page of a question: kPageMarker + number + " ".
inline constexpr const char* kPageMarker = "<!--NewQuestion ID=";
// Any question marker at all: a paper without one is no paper.
inline constexpr const char* kAnyQuestionMarker = "<!--NewQuestion";
inline constexpr const char* kDocNoMarker = "doc_no=";
inline constexpr const char* kNoPasteMarker = "<!--nopaste-->";
inline constexpr const char* kTextPaperMarker = "<!--submit text paper-->";
inline constexpr const char* kEndTimeMarker = "<!--endtime";

// A reply shorter than this is an error page, not a paper.
inline constexpr size_t kShortestPaper = 1000;

// In a paper without a separator (one view) a page's question part is its first this many
// bytes, read only for its document number.
inline constexpr size_t kSingleViewQuestionBytes = 1024;

}  // namespace exam
