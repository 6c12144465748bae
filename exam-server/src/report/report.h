#pragma once
// The marking side of the export: one readable report per candidate (UTF-8 HTML: each question's
// text beside the answer as the candidate saw it), the attachments and drawings named by
// question, and one table per examination for a spreadsheet.
#include <filesystem>
#include <string>
#include <vector>

#include "store.h"

namespace examserver {

// What a stored answer says, read for a person: the options ticked, the text typed, a drawing.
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

// Writes DIR/index.html, DIR/<database>-<examination>/marking.csv and, per candidate,
// DIR/<database>-<examination>/<user>/report.html with the attachments beside it.
// Returns the number of candidate reports written.
size_t WriteReports(Store& store, const std::filesystem::path& dir, const std::string& database);

}  // namespace examserver
