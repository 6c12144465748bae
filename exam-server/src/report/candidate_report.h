#pragma once
// One candidate's report.html (each question beside his answer as he saw it, his drawings and
// attachments named by question), and his rows of the marking table.
#include <filesystem>
#include <string>
#include <vector>

#include "report/late_answers.h"
#include "report/marking_table.h"
#include "report/marks.h"
#include "report/report_model.h"
#include "report/report_page.h"

namespace examserver {

// One candidate's report.html, and the candidate's rows of the marking table.
class CandidateReport {
 public:
  CandidateReport(const ReportExamination& e, const Candidate& c, const std::string& examFolder,
                  const std::filesystem::path& candDir, std::string& table, ExamMarking& marks,
                  const LateRule& late)
      : m_late(late),
        m_e(e),
        m_c(c),
        m_examFolder(examFolder),
        m_userFolder(Segment(c.user)),
        m_candDir(candDir),
        m_table(table),
        m_marks(marks) {}

  void head(const RoomRow* rr, const std::string& status, size_t answered);
  void section(const PaperQuestion* q, const std::string& docNoGbk, const KeptAnswer* kept);
  std::string page() const;

 private:
  void question(const PaperQuestion& q);
  void answer(const KeptAnswer& kept, const std::string& filePrefix, MarkingCells& cells);
  void fileAnswer(const KeptAnswer& kept, MarkingCells& cells);
  void readAnswer(const StoredAnswer& a, const std::string& filePrefix, MarkingCells& cells);
  std::vector<MarkedUnit> markingRows(const PaperQuestion* q, const std::string& docNo,
                                      const MarkingCells& cells);

  void sealHead(const RoomRow* rr);

  const LateRule& m_late;
  std::string m_examDay;
  HandInSeal m_seal;
  const ReportExamination& m_e;
  const Candidate& m_c;
  const std::string& m_examFolder;
  const std::string m_userFolder;
  const std::filesystem::path& m_candDir;
  std::string& m_table;
  ExamMarking& m_marks;
  std::string m_handedAt;
  std::string m_html;
  // The question whose section is being written (nullptr for one the paper lacks).
  const PaperQuestion* m_q = nullptr;
};

}  // namespace examserver
