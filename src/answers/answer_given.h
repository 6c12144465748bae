#pragma once
// Whether a question counts as answered: one rule for the candidate's overview, the hand-in
// confirmation and the server's export, so that what the candidate is told is what the
// marker finds. Plain bytes (GBK), no Qt.
#include "util/text.h"

namespace exam {

// The pad's drawing in an answer: the two-view form (the page's markup, then the drawing in a
// "<!--DrawPadImage" comment) or the single-view form (the base64 GIF alone). markup is what
// stands before the drawing (empty for the single-view form), gif the decoded bytes; false
// when the answer holds no drawing that decodes as a GIF (markup and gif are then left alone).
bool PadDrawingOf(const Text& answer, Text& markup, Text& gif);

// Whether a GIF holds a black pixel; false for bytes that are no GIF, true for a GIF that
// cannot be decoded (it is shown rather than lost).
bool DrawingHasInk(const Text& gif);

// The visible text of markup: tags and comments gone, the common entities read, blanks
// (ASCII and the full-width one) removed, so that two renderings of one page compare equal.
Text VisibleText(const Text& markup);

// An answer (a local answer file or a stored text answer) is given when it holds ink on the
// pad, a chosen attachment, a ticked option, a filled field or selected option, a text-paper
// answer, or, on a page without fields, visible text other than the page's own (answerPart:
// the page's answer part as the paper writes it). Blank, the page as it came, and an empty
// pad are not.
bool AnswerGiven(const Text& answer, const Text& answerPart);

}  // namespace exam
