#pragma once
// What the export's reports are written from, read from the store once: the examinations with
// their papers and candidates, each candidate's line in the room, and his current answers by
// doc_no. The attachments' bytes are handed on as they are read and not kept, so that they need
// not all be in memory at once.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/paper_check.h"
#include "report/late_answers.h"
#include "store/store.h"

namespace examserver {

struct ReportExamination {
  std::string database, department;
  std::optional<PaperReport> paper;
  std::vector<Candidate> candidates;
};

using CandidateKey = std::pair<std::string, std::string>;    // database, user
using ExaminationKey = std::pair<std::string, std::string>;  // database, department

// A stored answer as the report keeps it while it is written.
struct KeptAnswer {
  StoredAnswer a;  // for a file: answer holds the first bytes only
  std::string savedAs;
  size_t size = 0;
};

struct ReportModel {
  std::map<CandidateKey, RoomRow> roomRows;
  std::map<ExaminationKey, ReportExamination> exams;
  // Current answers by candidate, then doc_no (GBK as received).
  std::map<CandidateKey, std::map<std::string, KeptAnswer>> answers;
  int lateAfter = kDefaultLateAfterMinutes;  // minutes after the end time: late from then on

  // The candidate's line in the room; null when he has none.
  const RoomRow* roomRow(const std::string& database, const std::string& user) const;
};

// An attachment as it is read: its examination's folder (database-department), the candidate's
// user, the file name the report gives it (KeptAnswer::savedAs) and its bytes.
using AttachmentSink = std::function<void(const std::string& examFolder, const std::string& user,
                                          const std::string& savedAs, const std::string& bytes)>;

// The model of database's examinations (every database's when it is empty).
ReportModel ReadReportModel(Store& store, const std::string& database,
                            const AttachmentSink& attachment);

}  // namespace examserver
