#pragma once
// What a stored answer says, read for a person: the options ticked, the text typed, a drawing.
#include <string>
#include <vector>

#include "store/store.h"
namespace examserver {

struct AnswerReading {
  std::vector<std::string> options;  // the ticked options' values, trimmed (UTF-8)
  std::string typed;                 // text typed into fields or the editable page (UTF-8)
  std::string drawingGif;            // the pad's GIF bytes, when the answer is a drawing
  std::string html;                  // the answer view's markup (UTF-8), when it is markup
  std::vector<std::string> fields;   // each text field's value in page order, empty ones too
};

// answerGbk: a "text" answer as stored (the answer view's markup, the answer element's markup,
// the pad's base64 GIF, or a text paper's "c2=..." / plain text). On a text paper (textPaper)
// an answer other than ticks is the page's plain text as typed: "<" and "&" in it are the
// candidate's own, not markup.
AnswerReading ReadAnswer(const std::string& answerGbk, bool textPaper = false);

// The options' short names for the table: the first word of each ("A 北京" gives "A").
std::string OptionLetters(const std::vector<std::string>& options);

}  // namespace examserver
