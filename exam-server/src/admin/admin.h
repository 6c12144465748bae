#pragma once
// Administration: importing candidates and papers, listing, exporting the stored answers.
#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/store.h"

namespace examserver {

// Carries a message that names the file (and line) at fault.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CandidateRow {
  int line = 0;
  std::string user, password, name, department, database;  // UTF-8
};

enum class CsvEncoding { Utf8, Gbk };

// Reads and checks the whole file; throws ImportError naming the file and line.
std::vector<CandidateRow> ReadCandidates(const std::filesystem::path& file, CsvEncoding encoding);
// Reads, checks and stores in one transaction; returns the number of candidates.
size_t ImportCandidates(Store& store, const std::filesystem::path& file, CsvEncoding encoding,
                        int kdfIterations);
enum class PaperEncoding { Gbk, Utf8 };

// The paper file's text in GBK: as it is, or converted from UTF-8 (a byte-order mark dropped,
// a meta charset of utf-8 turned into gbk). Throws ImportError naming the file.
std::string ReadPaperText(const std::filesystem::path& file, PaperEncoding encoding);
// Reads the paper file and checks it (GBK, long enough, question pages the client can find:
// CheckPaper's faults) and the names it is filed under; throws ImportError naming every fault.
// Returns its GBK bytes.
std::string ReadPaper(const std::filesystem::path& file, const std::string& database,
                      const std::string& department, PaperEncoding encoding = PaperEncoding::Gbk);
// ReadPaper, then stores the GBK bytes.
void ImportPaper(Store& store, const std::filesystem::path& file, const std::string& database,
                 const std::string& department, PaperEncoding encoding = PaperEncoding::Gbk);

// Why an identifier cannot travel intact through the login banner, the URL paths and the
// answer records; empty when it can. what: "user", "password", "database", "department", "name".
std::string CheckIdentifier(const std::string& what, const std::string& utf8);

enum class ExportFormat { Csv, Json };
// Writes answers.csv or answers.json into dir, attachments under dir/attachments.
// Returns the number of answers written.
size_t ExportAnswers(Store& store, const std::filesystem::path& dir, ExportFormat format,
                     bool history, const std::string& database);
void ListCandidates(Store& store, const std::string& database, std::ostream& out);

}  // namespace examserver
