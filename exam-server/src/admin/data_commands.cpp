// The commands over candidates, papers, answer keys, marks and the stored answers.
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "acknowledged.h"
#include "admin/admin.h"
#include "admin/commands.h"
#include "admin/paper_check.h"
#include "password.h"
#include "report/answer_key.h"
#include "report/import_marks.h"
#include "report/report.h"
#include "report/room_export.h"
#include "store/store.h"

namespace examserver {

namespace {

int CheckPaperFile(const std::string& file, PaperEncoding encoding) {
  std::string content = ReadPaperText(file, encoding);
  PaperReport r = CheckPaper(content);
  std::cout << file << ": " << (r.twoView ? "two-view" : "single-view") << " paper, "
            << r.questions.size() << " questions, end time "
            << (r.endTime.empty() ? std::string("none") : "\"" + r.endTime + "\"") << ", no-paste "
            << (r.noPaste ? "yes" : "no") << ", text paper " << (r.textPaper ? "yes" : "no")
            << "\n";
  std::cout << "question\tdoc_no\tkinds of answer\n";
  for (const PaperQuestion& q : r.questions) {
    std::string kinds;
    for (const std::string& k : q.kinds) kinds += (kinds.empty() ? "" : ", ") + k;
    std::cout << q.number << "\t" << (q.docNo.empty() ? "-" : q.docNo) << "\t"
              << (kinds.empty() ? "-" : kinds) << "\n";
  }
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  for (const std::string& f : r.faults) std::cout << "fault: " << f << "\n";
  std::cout << (r.faults.empty() ? "no faults: import-paper accepts this paper\n"
                                 : std::to_string(r.faults.size()) +
                                       " fault(s): import-paper refuses this paper\n");
  return r.faults.empty() ? 0 : 1;
}

}  // namespace

int ImportCandidatesCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one CSV file");
  std::string enc = Optional(args, "encoding", "utf-8");
  CsvEncoding e;
  if (enc == "utf-8" || enc == "utf8" || enc == "UTF-8")
    e = CsvEncoding::Utf8;
  else if (enc == "gbk" || enc == "GBK")
    e = CsvEncoding::Gbk;
  else
    throw std::invalid_argument("--encoding: utf-8 or gbk, not " + enc);
  int iterations = static_cast<int>(WholeNumber(
      "kdf-iterations", Optional(args, "kdf-iterations", std::to_string(kDefaultKdfIterations)),
      1000, 100000000));
  // Check the file before the data file is created or touched.
  ReadCandidates(args.positional[0], e);
  const auto store = OpenStore(Required(args, "data"));
  size_t n = ImportCandidates(*store, args.positional[0], e, iterations);
  std::cout << "imported " << n << " candidates from " << args.positional[0] << "\n";
  return 0;
}

int ImportPaperCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
  std::string db = Required(args, "database"), exam = Required(args, "exam");
  std::string data = Required(args, "data");
  PaperEncoding encoding = EncodingOption(args);
  // Check the paper before the data file is created or touched.
  ReadPaper(args.positional[0], db, exam, encoding);
  const auto store = OpenStore(data);
  ImportPaper(*store, args.positional[0], db, exam, encoding);
  std::cout << "imported paper " << args.positional[0] << " for examination " << exam
            << " of database " << db << "\n";
  return 0;
}

namespace {

int CheckKeyFile(const std::string& key, const std::string& paperGbk) {
  KeyReport r = CheckAnswerKeyFile(key, paperGbk);
  for (const std::string& w : r.warnings) std::cout << "key warning: " << w << "\n";
  for (const std::string& f : r.faults) std::cout << "key fault: " << f << "\n";
  std::cout << (r.faults.empty() ? "answer key: no faults, " + std::to_string(r.key.rows.size()) +
                                       " rows: import-key accepts it\n"
                                 : "answer key: " + std::to_string(r.faults.size()) +
                                       " fault(s): import-key refuses it\n");
  return r.faults.empty() ? 0 : 1;
}

}  // namespace

int CheckPaperCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one paper file");
  int paper = CheckPaperFile(args.positional[0], EncodingOption(args));
  std::string key = Optional(args, "key", "");
  if (key.empty()) return paper;
  int keyed = CheckKeyFile(key, ReadPaperText(args.positional[0], EncodingOption(args)));
  return paper != 0 ? paper : keyed;
}

int ImportKeyCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one key file");
  std::string db = Required(args, "database"), exam = Required(args, "exam");
  const auto store = OpenStore(ExistingData(args));
  KeyReport r = ImportAnswerKey(*store, args.positional[0], db, exam);
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  size_t automatic = 0;
  for (const KeyRow& row : r.key.rows) automatic += row.answerText.empty() ? 0 : 1;
  std::cout << "imported answer key " << args.positional[0] << " for examination " << exam
            << " of database " << db << ": " << automatic << " marked from the key, "
            << r.key.rows.size() - automatic << " by hand out of their points\n";
  return 0;
}

int ImportMarksCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give one marking table");
  const auto store = OpenStore(ExistingData(args));
  MarksImport r = ImportMarks(*store, args.positional[0]);
  for (const std::string& n : r.notes) std::cout << "note: " << n << "\n";
  std::cout << "read " << r.rows << " rows of " << args.positional[0] << ": " << r.stored
            << " marks kept, " << r.unchanged << " unchanged; the next export shows them\n";
  return 0;
}

int ListCommand(const Args& args) {
  const auto store = OpenStore(ExistingData(args), StoreAccess::ReadOnly);
  ListCandidates(*store, Optional(args, "database", ""), std::cout);
  return 0;
}

int ExportCommand(const Args& args) {
  std::string fmt = Optional(args, "format", "csv");
  if (fmt != "csv" && fmt != "json") throw std::invalid_argument("--format: csv or json");
  std::string out = Required(args, "out");
  const auto store = OpenStore(ExistingData(args), StoreAccess::ReadOnly);
  size_t n = ExportAnswers(*store, out, fmt == "csv" ? ExportFormat::Csv : ExportFormat::Json,
                           args.options.count("history") > 0, Optional(args, "database", ""));
  size_t reports = WriteReports(*store, out, Optional(args, "database", ""));
  size_t events = WriteRoomEvents(*store, out, Optional(args, "database", ""));
  std::cout << "exported " << n << " answers to " << out << "\n";
  std::cout << "wrote " << reports << " candidate reports: open " << out
            << "/index.html; marking tables: " << out << "/*/marking.csv; grade books: " << out
            << "/*/grades.csv\n";
  std::cout << "wrote " << events << " room events to " << out << "/events.csv\n";
  return 0;
}

int MissingBatchesCommand(const Args& args) {
  if (args.positional.empty()) throw std::invalid_argument("give the request logs to read");
  std::vector<AcknowledgedBatch> acknowledged;
  for (const std::string& file : args.positional) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    for (AcknowledgedBatch& b : ReadAcknowledged(in)) acknowledged.push_back(std::move(b));
  }
  const auto store = OpenStore(ExistingData(args), StoreAccess::ReadOnly);
  auto missing = FindMissingBatches(acknowledged, store->submissions(""));
  int64_t batches = 0;
  for (const MissingBatches& m : missing) {
    batches += m.missing;
    std::cout << m.database << '\t' << m.user << '\t' << m.missing << '\t' << m.lastAcknowledged
              << '\t' << (m.lastStored.empty() ? "-" : m.lastStored) << '\n';
  }
  std::cerr << "exam-server missing-batches: " << batches << " of " << acknowledged.size()
            << " acknowledged batches missing, " << missing.size() << " candidates\n";
  return 0;
}

}  // namespace examserver
