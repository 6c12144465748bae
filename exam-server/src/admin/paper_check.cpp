#include "admin/paper_check.h"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "answers/answer_given.h"
#include "gbk.h"
#include "paper/paper.h"
#include "paper/paper_markers.h"
#include "util/text.h"

namespace examserver {

using exam::AsciiLower;
using exam::Paper;

namespace {

const std::string kMarker = exam::kPageMarker;
const std::string kRadio = "\xA1\xF2";  // ◎
const std::string kCheck = "\xA1\xF5";  // □

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

std::string Lower(const std::string& s) { return AsciiLower(s); }

std::string Utf8(const std::string& gbk) { return Utf8FromGbkLossy(gbk); }

void Kinds(PaperQuestion& q, bool twoView) {
  const std::string& a = q.answerPart;
  std::string low = Lower(a);
  q.multipleChoice = Has(a, kCheck);
  q.singleChoice = !q.multipleChoice && Has(a, kRadio);
  q.upload = Has(low, "<input type=file") || Has(low, "type=\"file\"") || Has(low, "type=file");
  q.pad = Has(a, "<!--DrawPad-->");
  q.mime = twoView && Has(q.questionPart, "Content-Type: multipart/mixed;");
  q.pictures = Has(Lower(q.questionPart), "<img") || Has(low, "<img");
  // Form fields of the paper itself, other than the file input and hidden inputs.
  size_t p = 0;
  while ((p = low.find('<', p)) != std::string::npos) {
    size_t end = low.find('>', p);
    std::string tag = low.substr(p, end == std::string::npos ? std::string::npos : end - p);
    if (tag.rfind("<textarea", 0) == 0 || tag.rfind("<select", 0) == 0) q.fields = true;
    if (tag.rfind("<input", 0) == 0 && !Has(tag, "type=file") && !Has(tag, "type=\"file\"") &&
        !Has(tag, "hidden") && !Has(tag, "radio") && !Has(tag, "checkbox"))
      q.fields = true;
    p = end == std::string::npos ? low.size() : end;
  }
  // The client edits the whole page when the answer part has neither "<script" nor "<input "
  // in exactly that form (inputs made from option markers count).
  q.editable = !Has(a, "<script") && !Has(a, "<input ") && !q.singleChoice && !q.multipleChoice;
  if (q.singleChoice) q.kinds.push_back("single choice");
  if (q.multipleChoice) q.kinds.push_back("multiple choice");
  if (q.fields) q.kinds.push_back("fields");
  if (q.upload) q.kinds.push_back("upload");
  if (q.pad) q.kinds.push_back("pad");
  if (q.editable && !q.pad) q.kinds.push_back("editable page");
  if (q.mime) q.kinds.push_back("MIME question");
  if (q.pictures) q.kinds.push_back("pictures");
}

}  // namespace

std::string ReadableEndTime(const std::string& markerText) {
  // The very reading the client's countdown makes.
  const std::optional<int> end = exam::CountdownEndOfDay(markerText);
  if (!end) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", *end / 3600, *end / 60 % 60);
  return buf;
}

namespace {

// The faults of the paper as a whole: its size, its markers, its end time. False when it is no
// paper at all.
bool CheckWhole(const Paper& paper, PaperReport& r) {
  const std::string& content = paper.html();
  if (content.size() < exam::kShortestPaper)
    r.faults.push_back("the paper has only " + std::to_string(content.size()) +
                       " bytes; the client takes a paper under " +
                       std::to_string(exam::kShortestPaper) + " bytes for an error page");
  if (!paper.hasQuestions()) {
    r.faults.push_back(
        "no \"<!--NewQuestion\" marker: not a paper; the client says "
        "\"试卷格式错误！\" and ends");
    return false;
  }
  if (paper.hasEndTime()) {
    r.endTime = Utf8(paper.endTimeMarkerText());
    if (!paper.countdownEnd())
      r.faults.push_back("the end time \"" + r.endTime +
                         "\" cannot be read (write it as <!--endtime 11:30-->); the countdown "
                         "would give 120 minutes from each login instead");
  } else {
    r.warnings.push_back(
        "no <!--endtime HH:MM--> marker: the countdown gives 120 minutes from "
        "each login");
  }
  return true;
}

// Without the parts of the page the candidate never reads as text (the head, scripts, styles).
std::string WithoutUnshownParts(std::string text) {
  const std::string low = Lower(text);
  if (size_t body = low.find("<body"); body != std::string::npos) {
    const size_t end = low.find('>', body);
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  for (const char* tag : {"script", "style", "title"}) {
    const std::string open = std::string("<") + tag, close = std::string("</") + tag;
    for (size_t at = Lower(text).find(open); at != std::string::npos; at = Lower(text).find(open)) {
      const size_t end = Lower(text).find(close, at);
      const size_t gt = end == std::string::npos ? std::string::npos : text.find('>', end);
      text.erase(at, gt == std::string::npos ? std::string::npos : gt + 1 - at);
    }
  }
  return text;
}

// Text before the first question is on no page: the client shows question pages only.
void CheckTextBeforeFirstQuestion(const std::string& content, PaperReport& r) {
  const size_t first = content.find(kMarker);
  if (first == std::string::npos) return;
  const std::string shown = exam::VisibleText(WithoutUnshownParts(content.substr(0, first)));
  if (shown.empty()) return;
  std::string start = Utf8(shown.substr(0, 40));
  r.warnings.push_back(
      "the text before the first question (\"" + start +
      "...\") is never shown: the client shows question pages only. Put instructions "
      "into question 1's question part (above its separator in a two-view paper), into the "
      "answer part of the pages they concern, or hand them out in the room");
}

// The pages the client finds, in paper order.
struct Pages {
  std::map<int, size_t> firstAt;  // number -> position of the page the client finds
  std::vector<std::pair<int, size_t>> inOrder;
};

// The question number of the marker at p, or nullopt (with the fault) when the client cannot
// find its page.
std::optional<int> MarkerNumber(const std::string& content, size_t p, PaperReport& r) {
  size_t d = p + kMarker.size(), e = d;
  while (e < content.size() && std::isdigit(static_cast<unsigned char>(content[e]))) ++e;
  std::string digits = content.substr(d, e - d);
  std::string shown = Utf8(content.substr(p, std::min<size_t>(40, content.size() - p)));
  if (auto end = shown.find("-->"); end != std::string::npos) shown = shown.substr(0, end + 3);
  if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) {
    r.faults.push_back("marker \"" + shown +
                       "\" has no question number the client can find "
                       "(a number from 1, without leading zeros)");
    return std::nullopt;
  }
  int number = std::stoi(digits);
  if (e >= content.size() || content[e] != ' ') {
    r.faults.push_back("question " + digits + ": the marker \"" + shown +
                       "\" has no blank after the number, so the client never finds the page "
                       "(write \"<!--NewQuestion ID=" +
                       digits + " doc_no=...-->\")");
    return std::nullopt;
  }
  if (number < 1) {
    r.faults.push_back("question 0: numbers start at 1");
    return std::nullopt;
  }
  return number;
}

// The faults of the markers; the pages listed are those the client finds (paper's index)
// and this check takes for questions.
Pages FindPages(const Paper& paper, PaperReport& r) {
  const std::string& content = paper.html();
  Pages pages;
  std::set<int> taken;
  for (size_t p = content.find(kMarker); p != std::string::npos; p = content.find(kMarker, p + 1)) {
    std::optional<int> number = MarkerNumber(content, p, r);
    if (!number) continue;
    if (!taken.insert(*number).second)
      r.faults.push_back("question " + std::to_string(*number) +
                         " appears twice; the client only ever shows "
                         "the first");
  }
  for (const auto& [number, start] : paper.pages()) {
    if (!taken.count(number)) continue;
    pages.firstAt[number] = static_cast<size_t>(start) - 1;
    pages.inOrder.emplace_back(number, static_cast<size_t>(start) - 1);
  }
  return pages;
}

// The question and answer parts of the page at start, as the client cuts them.
PaperQuestion CutQuestion(const Paper& paper, int number, size_t start, PaperReport& r) {
  const std::string& content = paper.html();
  const std::string where = "question " + std::to_string(number);
  PaperQuestion q;
  q.number = number;
  const size_t nextMarker = content.find(kMarker, start + 1);
  const size_t ownPage = (nextMarker == std::string::npos ? content.size() : nextMarker) - start;
  const exam::PageParts parts = paper.cutPage(static_cast<int>(start) + 1, r.twoView);
  // A question part that runs past its own page found no separator on it.
  if (r.twoView && parts.questionPart.size() >= ownPage)
    r.faults.push_back(where +
                       ": no separator \"※※※※※※\" between its question and "
                       "its answer; in a two-view paper the client shows another "
                       "page's text in its place");
  if (!r.twoView && content.substr(start, ownPage).find("-->") == std::string::npos)
    r.faults.push_back(where + ": its marker is not closed with \"-->\"");
  q.questionPart = parts.questionPart;
  q.answerPart = parts.answerPart;
  return q;
}

// Like the client: the value after "doc_no=" up to "-", blanks removed. docNos: the doc_no of
// each question so far.
void CheckDocNo(const Paper& paper, size_t start, PaperQuestion& q,
                std::map<std::string, int>& docNos, PaperReport& r) {
  std::string where = "question " + std::to_string(q.number);
  const exam::DocNoReading d = paper.docNoOfPage(static_cast<int>(start) + 1, r.twoView);
  if (d.found) {
    q.docNoValid = d.ok && d.number > 0;
    q.docNo = q.docNoValid ? std::to_string(d.number) : Utf8(d.value);
  }
  if (!q.docNoValid) {
    r.faults.push_back(
        where + (q.docNo.empty() ? ": no doc_no" : ": doc_no \"" + q.docNo + "\" is not a number") +
        (r.twoView ? " in its question part"
                   : " in the first " + std::to_string(exam::kSingleViewQuestionBytes) +
                         " bytes of its page") +
        "; the candidate gets \"试题定义错误，缺少doc_no !\" and the answer is "
        "filed under the wrong document number");
  } else if (auto it = docNos.find(q.docNo); it != docNos.end()) {
    r.faults.push_back(where + ": doc_no " + q.docNo + " is already question " +
                       std::to_string(it->second) +
                       "'s; the server keeps one answer per doc_no, so one answer would "
                       "replace the other");
  } else {
    docNos[q.docNo] = q.number;
  }
}

// Gaps in the numbers, and numbers past what the client hands in.
void CheckNumbering(const std::map<int, size_t>& firstAt, PaperReport& r) {
  if (firstAt.empty()) return;
  int last = firstAt.rbegin()->first;
  std::vector<int> missing;
  for (int n = 1; n <= last && missing.size() <= 20; ++n)
    if (!firstAt.count(n)) missing.push_back(n);
  for (int n : missing)
    r.faults.push_back("question " + std::to_string(n) + " is missing: \"下一题\" from question " +
                       std::to_string(n - 1) +
                       " goes back to question 1 and the questions after it are hard to reach");
  if (last > 200)
    r.warnings.push_back("questions above 200 (" + std::to_string(last) +
                         " here) are never handed in: the client submits questions 1 to 200");
}

}  // namespace

PaperReport CheckPaper(const std::string& content) {
  // Read as the client reads it: the flags, the end time, the pages and their numbers.
  const Paper paper(content);
  PaperReport r;
  r.twoView = paper.twoViews();
  r.noPaste = paper.noPaste();
  r.textPaper = paper.textPaper();
  if (!CheckWhole(paper, r)) return r;
  CheckTextBeforeFirstQuestion(content, r);
  Pages pages = FindPages(paper, r);
  std::map<std::string, int> docNos;
  for (auto [number, start] : pages.inOrder) {
    PaperQuestion q = CutQuestion(paper, number, start, r);
    CheckDocNo(paper, start, q, docNos, r);
    if (!r.twoView && !Has(q.answerPart, "id=answer>"))
      r.faults.push_back("question " + std::to_string(number) +
                         ": no answer element (\"id=answer>\" as the last attribute of "
                         "its tag); in a single-view paper the client saves nothing for "
                         "this page");
    Kinds(q, r.twoView);
    r.questions.push_back(std::move(q));
  }
  CheckNumbering(pages.firstAt, r);
  if (pages.inOrder.empty() && r.faults.empty())
    r.faults.push_back("no question page the client can find");
  return r;
}

}  // namespace examserver
