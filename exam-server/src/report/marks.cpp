#include "report/marks.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "gbk.h"
#include "report/export_text.h"
#include "report/report.h"

namespace examserver {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::set<std::string> Letters(const std::string& options) {
  std::set<std::string> out;
  size_t p = 0;
  while (p < options.size()) {
    size_t e = options.find(' ', p);
    std::string l = options.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (!l.empty()) out.insert(l);
    p = e == std::string::npos ? options.size() : e + 1;
  }
  return out;
}

double ChoiceMark(const KeyRow& row, bool single, const std::set<std::string>& chosen) {
  if (single || row.rule == ChoiceRule::AllOrNothing) return chosen == row.options ? row.points : 0;
  // Partial: each right tick earns its share of the points, each wrong tick takes one share
  // away, never below 0.
  double right = 0, wrong = 0;
  for (const std::string& l : chosen) (row.options.count(l) ? right : wrong) += 1;
  double share = row.points / static_cast<double>(row.options.size());
  return std::max(0.0, std::round((right - wrong) * share * 100) / 100);
}

}  // namespace

AnswerSummary SummarizeAnswer(const StoredAnswer& a) {
  AnswerSummary s;
  s.answered = true;
  if (a.kind == "file") {
    s.state = "附件";
    return s;
  }
  if (a.kind == "path") {
    s.state = "仅路径";
    s.typed = Utf8FromGbkLossy(a.answer);
    return s;
  }
  AnswerReading r = ReadAnswer(a.answer);
  if (!r.drawingGif.empty()) {
    s.state = "手写";
    return s;
  }
  s.options = OptionLetters(r.options);
  for (const std::string& o : r.options) s.optionText += (s.optionText.empty() ? "" : "；") + o;
  s.typed = r.typed;
  s.fields = r.fields;
  s.state = r.options.empty() && r.typed.empty() ? "空白" : "已作答";
  return s;
}

const char* MarkHowText(MarkHow how) {
  switch (how) {
    case MarkHow::Auto:
      return "自动";
    case MarkHow::Hand:
      return "人工";
    case MarkHow::None:
      break;
  }
  return "未评";
}

std::optional<double> AutoMark(const KeyRow& row, const PaperQuestion& q, const MarkedUnit& unit) {
  if (row.answerText.empty() || row.points <= 0) return std::nullopt;
  bool answered = unit.state != "未作答";
  if (!row.options.empty()) {
    std::set<std::string> chosen = answered ? Letters(unit.options) : std::set<std::string>{};
    return chosen.empty() ? 0 : ChoiceMark(row, q.singleChoice, chosen);
  }
  if (row.accepted.empty()) return std::nullopt;
  std::string text = Trim(unit.typed, kBlanks);
  if (!answered || text.empty()) return 0;
  return std::find(row.accepted.begin(), row.accepted.end(), text) != row.accepted.end()
             ? row.points
             : 0;
}

ExamMarking::ExamMarking(Store& store, const std::string& database, const std::string& department,
                         const PaperReport* paper)
    : m_paper(paper) {
  if (paper) {
    for (const PaperQuestion& q : paper->questions)
      for (const std::string& l : MarkingLabels(q)) m_labels.emplace_back(l, &q);
    if (auto text = store.answerKey(database, department)) {
      KeyReport r = CheckAnswerKey(*text, "answer key", *paper);
      m_key = r.key;
      m_hasKey = true;
      m_keyFaults = r.faults;  // the paper was imported again after the key
    }
  }
  for (HandMark& h : store.handMarks(database))
    if (h.department == department) m_hand[{h.user, h.question}] = h;
}

void ExamMarking::startCandidate(const std::string& user, const std::string& name) {
  m_candidates.push_back(CandidateMarks{user, name, {}, 0, 0, 0, true});
}

std::vector<MarkedUnit> ExamMarking::mark(const std::string& user, const PaperQuestion* q,
                                          const AnswerSummary& a) {
  std::vector<MarkedUnit> out;
  std::vector<std::string> labels = q ? MarkingLabels(*q) : std::vector<std::string>{""};
  // A text paper's plain answer (or one from another page) has no fields to tell apart: each
  // field's row shows the whole text, for a person to mark.
  bool apart = labels.size() == 1 || a.fields.size() >= labels.size() || a.typed.empty();
  for (size_t i = 0; i < labels.size(); ++i) {
    MarkedUnit u;
    u.label = labels[i];
    u.question = q ? q->number : 0;
    u.choice = q && (q->singleChoice || q->multipleChoice);
    u.state = a.answered ? a.state : "未作答";
    if (labels.size() == 1 || !apart) {
      u.options = a.options;
      u.optionText = a.optionText;
      u.typed = a.typed;
    } else {
      u.typed = i < a.fields.size() ? a.fields[i] : "";
      if (a.state == "已作答" || a.state == "空白") u.state = u.typed.empty() ? "空白" : "已作答";
    }
    if (const KeyRow* row = q ? m_key.find(u.label) : nullptr) {
      if (row->points > 0) u.points = row->points;
      if (apart) u.automatic = AutoMark(*row, *q, u);
      if (u.automatic) {
        u.mark = u.automatic;
        u.how = MarkHow::Auto;
      }
    }
    auto h = m_hand.find({user, u.label});
    if (std::optional<double> given = h == m_hand.end() ? std::nullopt : ParseMark(h->second.mark);
        q && given) {
      u.mark = given;
      u.how = MarkHow::Hand;
      u.handSource = h->second.source + " " + h->second.at;
    }
    if (!m_candidates.empty() && !u.label.empty()) {
      CandidateMarks& c = m_candidates.back();
      if (u.mark)
        c.total += *u.mark;
      else
        ++c.unmarked;
      if (u.points)
        c.fullMarks += *u.points;
      else
        c.fullMarksKnown = false;
      c.units[u.label] = u;
    }
    out.push_back(u);
  }
  return out;
}

}  // namespace examserver
