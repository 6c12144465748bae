#include "report/report.h"

#include <set>

#include "admin/admin.h"
#include "gbk.h"
#include "report/candidate_report.h"
#include "report/grades.h"
#include "report/marking_table.h"
#include "report/marks.h"
#include "report/report_model.h"
#include "report/report_page.h"
#include "util/text.h"

namespace examserver {

namespace {

namespace fs = std::filesystem;

std::string Esc(const std::string& utf8) { return exam::HtmlEscape(utf8); }

// The export's reports: index.html, and per examination its marking table and a report per
// candidate.
class ReportWriter {
 public:
  ReportWriter(Store& store, const fs::path& dir, const std::string& database)
      : m_store(store), m_dir(dir), m_database(database) {}
  size_t write();

 private:
  void writeExamination(const ReportExamination& e);
  void writeCandidate(const ReportExamination& e, const Candidate& c, const std::string& examFolder,
                      std::string& table, ExamMarking& marks);

  Store& m_store;
  const fs::path& m_dir;
  const std::string& m_database;
  ReportModel m_model;
  std::string m_index;
  size_t m_reports = 0;
};

size_t ReportWriter::write() {
  m_model =
      ReadReportModel(m_store, m_database,
                      [&](const std::string& examFolder, const std::string& user,
                          const std::string& savedAs, const std::string& bytes) {
                        WriteBytes(m_dir / Segment(examFolder) / Segment(user) / savedAs, bytes);
                      });
  fs::create_directories(m_dir);
  m_index = PageStart("答卷导出") + "<h1>答卷导出</h1><p>导出时间：" + LocalTimestamp() + "</p>" +
            MarkingLegendHtml();
  for (auto& [key, e] : m_model.exams) writeExamination(e);
  m_index += "</body></html>\n";
  WriteBytes(m_dir / "index.html", m_index);
  return m_reports;
}

void ReportWriter::writeExamination(const ReportExamination& e) {
  std::string examFolder = Segment(e.database + "-" + e.department);
  fs::create_directories(m_dir / examFolder);
  std::string table = MarkingTableHead();
  m_index += "<div class=q><h2>考试 " + Esc(e.department) + " <small>数据库 " + Esc(e.database) +
             (e.paper ? "" : " · 没有试卷") + "</small></h2><p><a href=\"" +
             Href(examFolder + "/marking.csv") + "\">评分表 marking.csv</a></p><ul>";
  ExamMarking marks(m_store, e.database, e.department, e.paper ? &*e.paper : nullptr);
  for (const Candidate& c : e.candidates) writeCandidate(e, c, examFolder, table, marks);
  m_index += "</ul>" + ExaminationMarkingHtml(marks, examFolder) + "</div>";
  WriteBytes(m_dir / examFolder / "marking.csv", table);
  WriteGrades(marks, m_dir / examFolder);
}

void ReportWriter::writeCandidate(const ReportExamination& e, const Candidate& c,
                                  const std::string& examFolder, std::string& table,
                                  ExamMarking& marks) {
  std::string userFolder = Segment(c.user);
  fs::path candDir = m_dir / examFolder / userFolder;
  fs::create_directories(candDir);
  const RoomRow* rr = m_model.roomRow(c.database, c.user);
  static const std::map<std::string, KeptAnswer> kNone;
  auto found = m_model.answers.find({c.database, c.user});
  const auto& mine = found == m_model.answers.end() ? kNone : found->second;
  std::string status = HandInStatus(rr);
  marks.startCandidate(c.user, c.name);
  const LateRule late{e.paper ? ReadableEndTime(e.paper->endTime) : "", m_model.lateAfter};
  CandidateReport report(e, c, examFolder, candDir, table, marks, late);
  report.head(rr, status, mine.size());
  std::set<std::string> shown;
  if (e.paper) {
    for (const PaperQuestion& q : e.paper->questions) {
      std::string docGbk = GbkFromUtf8Lossy(q.docNo);
      auto it = mine.find(docGbk);
      shown.insert(docGbk);
      report.section(&q, docGbk, it == mine.end() ? nullptr : &it->second);
    }
  }
  // Nothing stored is left out: answers under a doc_no the paper does not have come last.
  for (auto& [doc, k] : mine)
    if (!shown.count(doc)) report.section(nullptr, doc, &k);
  WriteBytes(candDir / "report.html", report.page());
  ++m_reports;
  m_index +=
      "<li><a href=\"" + Href(examFolder + "/" + userFolder + "/report.html") + "\">" +
      Esc(c.name + "（" + c.user + "）") + "</a> · " + Esc(status) + " · " +
      std::to_string(mine.size()) + " 题 · 总分 " + FormatMark(marks.current().total) +
      (marks.current().unmarked > 0 ? "（" + std::to_string(marks.current().unmarked) + " 项未评）"
                                    : "") +
      "</li>";
}

}  // namespace

size_t WriteReports(Store& store, const fs::path& dir, const std::string& database) {
  return ReportWriter(store, dir, database).write();
}

}  // namespace examserver
