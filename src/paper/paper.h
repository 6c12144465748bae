#pragma once
// The paper as downloaded, read once: its flags, its end time and where its pages, separators
// and document numbers stand. Cutting a page, a page's document number, the numbers a
// hand-in completes and the questions it probes are queries on that one reading, so that the
// page shown, the answer handed in and the server's check of the paper cannot disagree.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "paper/end_time.h"
#include "paper/question_page.h"
#include "util/text.h"

namespace exam {

// A page's "doc_no=" as the client reads it.
struct DocNoReading {
  bool found = false;  // "doc_no=" stands in the page's question part
  Text value;          // the text after it up to "-" (or ">"), blanks removed
  bool ok = false;     // value is a whole number
  int32_t number = 0;  // its value (see ReadDocNo when not ok)
};

// Root-relative sources (' src="/') made to point at the server.
Text AbsoluteSources(const Text& paper, const Text& server);

class Paper {
 public:
  Paper() = default;
  // downloaded: the paper's bytes. With a server, root-relative sources (' src="/') are made to
  // point at it first; the end time and the text-paper marker are read from the bytes as they
  // came, everything else from the paper as its pages show it.
  explicit Paper(Text downloaded, const Text& server = Text());

  // Another paper in its place, read afresh: the window's PaperHtml is given a text so.
  Paper& operator=(Text html) { return *this = Paper(std::move(html)); }
  Paper(const Paper&) = default;
  Paper(Paper&&) = default;
  Paper& operator=(const Paper&) = default;
  Paper& operator=(Paper&&) = default;

  const Text& html() const { return m_html; }
  // Read as the text it holds wherever a text is wanted.
  operator const Text&() const { return m_html; }
  size_t size() const { return m_html.size(); }
  bool empty() const { return m_html.empty(); }
  void clear() { *this = Paper(); }
  bool hasQuestions() const { return m_hasQuestions; }  // holds "<!--NewQuestion"
  bool twoViews() const { return m_twoViews; }          // holds the separator anywhere
  bool noPaste() const { return m_noPaste; }
  bool textPaper() const { return m_textPaper; }
  // The end-time marker's text, "x" when it holds no ":" (or there is no marker).
  const Text& endTime() const { return m_endTime; }
  bool hasEndTime() const { return m_hasEndTime; }
  // The marker's text as written; empty without a marker.
  const Text& endTimeMarkerText() const { return m_endTimeText; }
  // The time of day the countdown keeps to (seconds since midnight); nothing when it gives
  // 120 minutes from each login instead.
  std::optional<int> countdownEnd() const;

  // The page of n as a page change finds it (falling back to question 1).
  PageSearch findPage(int32_t n) const;
  // The parts of the page that begins at start (1-based); twoViews: the window's layout.
  PageParts cutPage(int start, bool twoViews) const;
  // The document number in the question part of the page that begins at start (1-based).
  DocNoReading docNoOfPage(int start, bool twoViews) const;
  // The first "doc_no=" that begins on a character and ends by end, read up to end at most
  // (0-based byte positions).
  DocNoReading docNoBetween(size_t from, size_t end) const;

  // The first page of each number a page change can find, in paper order (1-based starts).
  const std::vector<std::pair<int, int>>& pages() const { return m_pages; }
  // Each such page's answer part.
  std::map<int, Text> answerParts(bool twoViews) const;

  // The document number of question n's page as a page change reads it (not found when no
  // page change finds the page).
  DocNoReading docNoOf(int n, bool twoViews) const;
  // 1 to lastQuestion, then every higher number a page opens, ascending.
  std::vector<int> questionsToProbe(int lastQuestion) const;

 private:
  void indexPages();
  void indexCharacters();
  // 0-based start of n's page, npos when no page change finds it.
  size_t startOf(int32_t n) const;
  size_t questionPartEnd(size_t start, bool twoViews) const;
  size_t nextMarker(size_t from) const;

  Text m_html;
  bool m_hasQuestions = false, m_twoViews = false, m_noPaste = false, m_textPaper = false;
  bool m_hasEndTime = false;
  Text m_endTime = "x";
  Text m_endTimeText;
  std::vector<size_t> m_markers;     // every "<!--NewQuestion ID=", ascending (0-based)
  std::vector<size_t> m_separators;  // separators on character boundaries, ascending
  std::vector<size_t> m_docNos;      // "doc_no=" on character boundaries, ascending
  std::vector<std::pair<int, int>> m_pages;
  std::unordered_map<int, int> m_pageOf;
  std::vector<int> m_opened;  // every number a marker opens (leading zeros read), ascending
};

}  // namespace exam
