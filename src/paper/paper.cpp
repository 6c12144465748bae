#include "paper/paper.h"

#include <algorithm>
#include <string_view>

#include "paper/end_time.h"
#include "paper/paper_markers.h"

namespace exam {

namespace {

constexpr size_t kNone = Text::npos;

// The number after a page marker at p: digits (10 at most) and then the one blank.
struct MarkerNumber {
  bool read = false;         // digits followed by the blank, within 32 bits
  bool leadingZero = false;  // written with a leading zero: no page change finds it
  int value = 0;
};

MarkerNumber ReadMarkerNumber(const Text& html, size_t p) {
  MarkerNumber m;
  const size_t from = p + std::char_traits<char>::length(kPageMarker);
  size_t q = from;
  long long n = 0;
  while (q < html.size() && html[q] >= '0' && html[q] <= '9' && q - from < 10) {
    n = n * 10 + (html[q] - '0');
    ++q;
  }
  if (q == from || q >= html.size() || html[q] != ' ' || n > 0x7fffffff) return m;
  m.read = true;
  m.leadingZero = q - from > 1 && html[from] == '0';
  m.value = static_cast<int>(n);
  return m;
}

bool At(const Text& html, size_t i, std::string_view what) {
  return html.compare(i, what.size(), what.data(), what.size()) == 0;
}

// The first position in at that is at least from, npos when none.
size_t FirstFrom(const std::vector<size_t>& at, size_t from) {
  const auto it = std::lower_bound(at.begin(), at.end(), from);
  return it == at.end() ? kNone : *it;
}

}  // namespace

Text AbsoluteSources(const Text& paper, const Text& server) {
  return ReplaceAll(paper, " src=\"/", " src=\"" + server + "/");
}

Paper::Paper(Text downloaded, const Text& server) : m_html(std::move(downloaded)) {
  m_textPaper = TextPos(kTextPaperMarker, m_html) > 0;
  const std::optional<Text> end = EndTimeMarkerText(m_html);
  m_hasEndTime = end.has_value();
  m_endTimeText = end.value_or(Text());
  m_endTime = TextPos(":", m_endTimeText) == 0 ? Text("x") : m_endTimeText;
  if (!server.empty()) m_html = AbsoluteSources(m_html, server);
  m_hasQuestions = TextPos(kAnyQuestionMarker, m_html) > 0;
  m_noPaste = TextPos(kNoPasteMarker, m_html) > 0;
  m_twoViews = TextPos(PageSeparator(), m_html) > 0;
  indexPages();
  indexCharacters();
}

std::optional<int> Paper::countdownEnd() const { return CountdownEndOfDay(m_endTime); }

void Paper::indexPages() {
  for (size_t p = m_html.find(kPageMarker); p != kNone; p = m_html.find(kPageMarker, p + 1)) {
    m_markers.push_back(p);
    const MarkerNumber n = ReadMarkerNumber(m_html, p);
    if (!n.read) continue;
    m_opened.push_back(n.value);
    // The first page of a number is the one a page change shows.
    if (n.leadingZero || m_pageOf.count(n.value)) continue;
    m_pageOf.emplace(n.value, static_cast<int>(p) + 1);
    m_pages.emplace_back(n.value, static_cast<int>(p) + 1);
  }
  std::sort(m_opened.begin(), m_opened.end());
  m_opened.erase(std::unique(m_opened.begin(), m_opened.end()), m_opened.end());
}

// One walk over the paper's characters: a separator or "doc_no=" counts only where a
// character begins, as the page shows it (the trail byte of a GBK character and the bytes
// after it are no marker). Each page is walked from its own start, as a page is cut.
void Paper::indexCharacters() {
  const Text& sep = PageSeparator();
  const std::string_view docNo = kDocNoMarker;
  size_t segment = 0;
  for (size_t k = 0; k <= m_markers.size(); ++k) {
    const size_t end = k < m_markers.size() ? m_markers[k] : m_html.size();
    for (size_t i = segment; i < end;) {
      const unsigned char c = static_cast<unsigned char>(m_html[i]);
      if (c == static_cast<unsigned char>(sep[0]) && At(m_html, i, sep))
        m_separators.push_back(i);
      else if (c == 'd' && At(m_html, i, docNo))
        m_docNos.push_back(i);
      i += IsLeadByte(c) && i + 1 < m_html.size() ? 2 : 1;
    }
    segment = end;
  }
}

size_t Paper::startOf(int32_t n) const {
  if (n >= 0) {
    const auto it = m_pageOf.find(n);
    return it == m_pageOf.end() ? kNone : static_cast<size_t>(it->second) - 1;
  }
  // No page opens with a negative number in the index; the marker is still looked for.
  const int p = TextPos(QuestionMarker(n), m_html);
  return p == 0 ? kNone : static_cast<size_t>(p) - 1;
}

PageSearch Paper::findPage(int32_t n) const {
  PageSearch s;
  s.number = n;
  size_t p = startOf(n);
  if (p == kNone) {
    if (n > 1) {
      s.number = 1;
      s.pastEnd = true;
    }
    p = startOf(s.number);
    if (p == kNone) {
      s.notFound = true;
      p = 0;
    }
  }
  s.start = static_cast<int>(p) + 1;
  return s;
}

size_t Paper::nextMarker(size_t from) const {
  const size_t p = FirstFrom(m_markers, from);
  return p == kNone ? m_html.size() : p;
}

// Two views: up to the first separator after the start (the rest of the paper without one).
// One view: the first kSingleViewQuestionBytes bytes.
size_t Paper::questionPartEnd(size_t start, bool twoViews) const {
  if (!twoViews) return std::min(m_html.size(), start + kSingleViewQuestionBytes);
  const size_t sep = FirstFrom(m_separators, start);
  return sep == kNone ? m_html.size() : sep;
}

PageParts Paper::cutPage(int start, bool twoViews) const {
  const size_t from = start <= 1 ? 0 : std::min(m_html.size(), static_cast<size_t>(start) - 1);
  PageParts parts;
  const size_t partEnd = questionPartEnd(from, twoViews);
  parts.questionPart = m_html.substr(from, partEnd - from);
  // Two views: the answer part follows the separator. One view: the first "-->" after the start.
  size_t answer = kNone;
  if (twoViews) {
    if (partEnd < m_html.size()) answer = partEnd + PageSeparator().size();
  } else if (const size_t close = m_html.find("-->", from); close != kNone) {
    answer = close + 3;
  }
  if (answer != kNone) parts.answerPart = m_html.substr(answer, nextMarker(answer) - answer);
  return parts;
}

DocNoReading Paper::docNoOfPage(int start, bool twoViews) const {
  const size_t from = start <= 1 ? 0 : std::min(m_html.size(), static_cast<size_t>(start) - 1);
  return docNoBetween(from, questionPartEnd(from, twoViews));
}

DocNoReading Paper::docNoBetween(size_t from, size_t partEnd) const {
  partEnd = std::min(partEnd, m_html.size());
  const std::string_view marker = kDocNoMarker;
  DocNoReading r;
  const size_t at = FirstFrom(m_docNos, from);
  if (at == kNone || at + marker.size() > partEnd) {
    r.ok = ParseInt(r.value, r.number);
    return r;
  }
  r.found = true;
  // Up to "-", or ">", or the end of the question part (32767 bytes at most).
  const size_t valueStart = at + marker.size();
  const std::string_view window(m_html.data() + valueStart,
                                std::min(partEnd, valueStart + 32767) - valueStart);
  size_t valueEnd = window.find('-');
  if (valueEnd == std::string_view::npos) valueEnd = window.find('>');
  r.value = ReplaceAll(Text(window.substr(0, valueEnd)), " ", "");
  r.ok = ParseInt(r.value, r.number);
  return r;
}

std::map<int, Text> Paper::answerParts(bool twoViews) const {
  std::map<int, Text> parts;
  for (const auto& [n, start] : m_pages) parts[n] = cutPage(start, twoViews).answerPart;
  return parts;
}

DocNoReading Paper::docNoOf(int n, bool twoViews) const {
  const auto page = m_pageOf.find(n);
  return page == m_pageOf.end() ? DocNoReading() : docNoOfPage(page->second, twoViews);
}

std::vector<int> Paper::questionsToProbe(int lastQuestion) const {
  std::vector<int> numbers;
  for (int n = 1; n <= lastQuestion; ++n) numbers.push_back(n);
  for (const int n : m_opened)
    if (n > lastQuestion) numbers.push_back(n);
  return numbers;
}

}  // namespace exam
