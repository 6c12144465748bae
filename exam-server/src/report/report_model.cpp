#include "report/report_model.h"

#include "gbk.h"
#include "report/export_text.h"
#include "report/late_answers.h"
#include "report/report_page.h"
#include "room.h"

namespace examserver {

namespace {

class ModelReader {
 public:
  ModelReader(Store& store, const std::string& database, const AttachmentSink& attachment)
      : m_store(store), m_database(database), m_attachment(attachment) {}
  ReportModel read();

 private:
  void gatherExaminations();
  void keep(const StoredAnswer& a);

  Store& m_store;
  const std::string& m_database;
  const AttachmentSink& m_attachment;
  ReportModel m_model;
  std::map<CandidateKey, std::string> m_departmentOf;
  // Question numbers by examination, then doc_no (GBK as received).
  std::map<ExaminationKey, std::map<std::string, int>> m_questionOf;
};

ReportModel ModelReader::read() {
  for (RoomRow& r : Room(m_store).rows()) m_model.roomRows[{r.database, r.user}] = r;
  m_model.lateAfter = LateAfterMinutes(m_store);
  gatherExaminations();
  m_store.forEachAnswer(false, m_database, [&](const StoredAnswer& a) { keep(a); });
  return std::move(m_model);
}

void ModelReader::gatherExaminations() {
  for (const Candidate& c : m_store.listCandidates(m_database)) {
    ReportExamination& e = m_model.exams[{c.database, c.department}];
    e.database = c.database;
    e.department = c.department;
    e.candidates.push_back(c);
  }
  for (auto& [key, e] : m_model.exams)
    if (auto content = m_store.paper(e.database, e.department)) e.paper = CheckPaper(*content);
  for (auto& [key, e] : m_model.exams) {
    for (const Candidate& c : e.candidates) m_departmentOf[{c.database, c.user}] = c.department;
    if (e.paper)
      for (const PaperQuestion& q : e.paper->questions)
        m_questionOf[key][GbkFromUtf8Lossy(q.docNo)] = q.number;
  }
}

void ModelReader::keep(const StoredAnswer& a) {
  KeptAnswer k;
  k.a = a;
  if (a.kind == "file") {
    const std::string& department = m_departmentOf[{a.database, a.user}];
    auto& numbers = m_questionOf[{a.database, department}];
    auto n = numbers.find(a.docNo);
    k.savedAs = QuestionFilePrefix(n == numbers.end() ? 0 : n->second, Utf8FromGbkLossy(a.docNo)) +
                "-" + SafeFileName(Utf8FromGbkLossy(a.fileName), kFileNameLength);
    m_attachment(a.database + "-" + department, a.user, k.savedAs, a.answer);
    k.size = a.answer.size();
    k.a.answer = a.answer.substr(0, 16);
  }
  m_model.answers[{a.database, a.user}][a.docNo] = std::move(k);
}

}  // namespace

const RoomRow* ReportModel::roomRow(const std::string& database, const std::string& user) const {
  auto it = roomRows.find({database, user});
  return it == roomRows.end() ? nullptr : &it->second;
}

ReportModel ReadReportModel(Store& store, const std::string& database,
                            const AttachmentSink& attachment) {
  return ModelReader(store, database, attachment).read();
}

}  // namespace examserver
