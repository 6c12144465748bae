#pragma once
// Marks: each answer cut into what is marked on its own (a question, or each field of a
// question with several), marked from the answer key where it covers it, and by the marks a
// person gave, which win.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/paper_check.h"
#include "report/answer_key.h"
#include "store/store.h"

namespace examserver {

// One stored answer as the marking table reads it.
struct AnswerSummary {
  bool answered = false;            // the server has an answer for the question
  std::string state;                // 已作答, 空白, 未作答, 附件, 手写, 仅路径
  std::string options, optionText;  // "A C"; the options' texts joined by "；"
  std::string typed;                // the typed text, fields joined by line breaks
  std::vector<std::string> fields;  // each field's text in page order, empty ones too
};

// The summary of a stored answer, as the export reads it.
AnswerSummary SummarizeAnswer(const StoredAnswer& a);

enum class MarkHow { Auto, Hand, None };
const char* MarkHowText(MarkHow how);  // 自动, 人工, 未评

struct MarkedUnit {
  std::string label;  // "3", "3(1)"; empty for an answer under a doc_no the paper lacks
  int question = 0;
  bool choice = false;  // a choice question's options, counted in the class's distribution
  std::string state, options, optionText, typed;
  std::optional<double> points;     // from the key
  std::optional<double> automatic;  // what the key gives
  std::optional<double> mark;       // what counts: a hand mark, else the automatic one
  MarkHow how = MarkHow::None;
  std::string handSource;  // where a hand mark came from: file and time
};

// The automatic mark of a unit by its key row; nullopt when the row leaves it to a person.
std::optional<double> AutoMark(const KeyRow& row, const PaperQuestion& q, const MarkedUnit& unit);

// The marking of one examination: its key and hand marks, and every candidate's units as they
// are marked, for the tables, the reports and the class's distributions.
class ExamMarking {
 public:
  ExamMarking(Store& store, const std::string& database, const std::string& department,
              const PaperReport* paper);

  // Marks one answer of a candidate (q null: an answer the paper lacks) and keeps the result.
  std::vector<MarkedUnit> mark(const std::string& user, const PaperQuestion* q,
                               const AnswerSummary& answer);

  struct CandidateMarks {
    std::string user, name;
    std::map<std::string, MarkedUnit> units;  // by label
    double total = 0, fullMarks = 0;
    int unmarked = 0;
    bool fullMarksKnown = true;
  };
  // Starts a candidate: the units marked next are his.
  void startCandidate(const std::string& user, const std::string& name);
  const CandidateMarks& current() const { return m_candidates.back(); }
  const std::vector<CandidateMarks>& candidates() const { return m_candidates; }
  // Every unit of the paper in order, with the question it belongs to.
  const std::vector<std::pair<std::string, const PaperQuestion*>>& labels() const {
    return m_labels;
  }
  const AnswerKey& key() const { return m_key; }
  bool hasKey() const { return m_hasKey; }
  const std::vector<std::string>& keyFaults() const { return m_keyFaults; }

 private:
  const PaperReport* m_paper;
  AnswerKey m_key;
  bool m_hasKey = false;
  std::vector<std::string> m_keyFaults;
  std::map<std::pair<std::string, std::string>, HandMark> m_hand;  // (user, label)
  std::vector<std::pair<std::string, const PaperQuestion*>> m_labels;
  std::vector<CandidateMarks> m_candidates;
};

}  // namespace examserver
