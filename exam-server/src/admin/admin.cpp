#include "admin/admin.h"

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "admin/paper_check.h"
#include "gbk.h"
#include "json_text.h"
#include "password.h"
#include "report/export_text.h"

namespace examserver {
namespace {

// Blanks around a cell of an imported CSV file.
constexpr std::string_view kCellBlanks = " \t";

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw ImportError(file.string() + ": no such file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ImportError(file.string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ImportError(file.string() + ": cannot be read");
  return s.str();
}

// One CSV record: fields separated by commas, optionally double-quoted ("" inside quotes).
bool SplitCsvLine(const std::string& line, std::vector<std::string>& fields, std::string& err) {
  fields.clear();
  std::string cur;
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cur += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '"') {
      if (!cur.empty() || wasQuoted) {
        err = "stray quote";
        return false;
      }
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.push_back(cur);
      cur.clear();
      wasQuoted = false;
    } else {
      if (wasQuoted) {
        err = "text after a closing quote";
        return false;
      }
      cur += c;
    }
  }
  if (quoted) {
    err = "unterminated quote";
    return false;
  }
  fields.push_back(cur);
  return true;
}

std::string Json(const std::string& s) { return JsonString(s); }

}  // namespace

std::string CheckIdentifier(const std::string& what, const std::string& utf8) {
  if (utf8.empty()) return what + " is empty";
  if (!IsValidUtf8(utf8)) return what + " is not valid text";
  auto gbk = GbkFromUtf8Strict(utf8);
  if (!gbk) return what + " has a character that GBK cannot write";
  size_t limit = what == "name" ? 100 : 64;
  if (gbk->size() > limit)
    return what + " is longer than " + std::to_string(limit) + " bytes in GBK";
  // The name travels in the login banner only; the others also in URL paths and answer records.
  // The user name is also part of the client's answer file names, where Windows refuses
  // : * | as well.
  const std::string forbidden = what == "name"   ? "\"&<>,+"
                                : what == "user" ? " \"&'<>,+/\\%;=?#:*|"
                                                 : " \"&'<>,+/\\%;=?#";
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7f) return what + " contains a control character";
    if (forbidden.find(static_cast<char>(c)) != std::string::npos)
      return what + " contains the character '" + std::string(1, static_cast<char>(c)) +
             "', which cannot be used (forbidden: " + forbidden + ")";
  }
  return "";
}

std::vector<CandidateRow> ReadCandidates(const std::filesystem::path& file, CsvEncoding encoding) {
  std::string raw = ReadWholeFile(file);
  std::string text;
  if (encoding == CsvEncoding::Gbk) {
    auto u = Utf8FromGbkStrict(raw);
    if (!u) throw ImportError(file.string() + ": not valid GBK text");
    text = *u;
  } else {
    if (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw = raw.substr(3);
    if (!IsValidUtf8(raw))
      throw ImportError(file.string() + ": not valid UTF-8 text (use --encoding gbk for GBK)");
    text = raw;
  }
  std::vector<CandidateRow> rows;
  std::map<std::pair<std::string, std::string>, int> seen;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = file.string() + ":" + std::to_string(number) + ": ";
    if (Trim(line, kCellBlanks).empty() || Trim(line, kCellBlanks)[0] == '#') continue;
    std::vector<std::string> f;
    std::string err;
    if (!SplitCsvLine(line, f, err)) throw ImportError(where + err);
    for (auto& s : f) s = Trim(s, kCellBlanks);
    if (rows.empty() && seen.empty() && f.size() == 5 && f[0] == "user" && f[1] == "password")
      continue;  // header line
    if (f.size() != 5)
      throw ImportError(where + "expected 5 fields (user,password,name,department,database), got " +
                        std::to_string(f.size()));
    CandidateRow row{number, f[0], f[1], f[2], f[3], f[4]};
    const char* names[] = {"user", "password", "name", "department", "database"};
    for (int i = 0; i < 5; ++i) {
      std::string why = CheckIdentifier(names[i], f[i]);
      if (!why.empty()) throw ImportError(where + why);
    }
    // The banner must fit in the 200 bytes the client reads (97 bytes are fixed).
    size_t variable = GbkFromUtf8Strict(row.name)->size() +
                      GbkFromUtf8Strict(row.password)->size() +
                      GbkFromUtf8Strict(row.department)->size();
    if (variable > 103)
      throw ImportError(where +
                        "name, password and department together exceed 103 bytes in GBK; "
                        "the login banner would not fit in 200 bytes");
    auto key = std::make_pair(row.database, row.user);
    if (auto it = seen.find(key); it != seen.end())
      throw ImportError(where + "user " + row.user + " of database " + row.database +
                        " already on line " + std::to_string(it->second));
    seen[key] = number;
    rows.push_back(row);
  }
  if (rows.empty()) throw ImportError(file.string() + ": no candidates in the file");
  return rows;
}

size_t ImportCandidates(Store& store, const std::filesystem::path& file, CsvEncoding encoding,
                        int kdfIterations) {
  auto rows = ReadCandidates(file, encoding);
  std::vector<Candidate> cands;
  cands.reserve(rows.size());
  for (const auto& r : rows)
    cands.push_back(Candidate{r.database, r.user, HashPassword(r.password, kdfIterations), r.name,
                              r.department});
  store.importCandidates(cands);
  return cands.size();
}

std::string ReadPaperText(const std::filesystem::path& file, PaperEncoding encoding) {
  std::string content = ReadWholeFile(file);
  if (encoding == PaperEncoding::Gbk) {
    if (!Utf8FromGbkStrict(content)) {
      std::string hint = IsValidUtf8(content) ? " (it reads as UTF-8: add --encoding utf-8)" : "";
      throw ImportError(file.string() + ": not valid GBK text" + hint);
    }
    return content;
  }
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content = content.substr(3);
  if (!IsValidUtf8(content)) throw ImportError(file.string() + ": not valid UTF-8 text");
  // The paper is served as GBK: a meta tag that says otherwise would mislead a browser.
  for (const char* from : {"charset=utf-8", "charset=\"utf-8\"", "charset=UTF-8",
                           "charset=\"UTF-8\"", "charset=utf8", "charset=UTF8"}) {
    std::string f = from;
    for (size_t p = content.find(f); p != std::string::npos; p = content.find(f, p))
      content.replace(p, f.size(), "charset=gbk");
  }
  auto gbk = GbkFromUtf8Strict(content);
  if (!gbk) {
    // Name the first character GBK lacks, with its line.
    size_t line = 1, i = 0;
    while (i < content.size()) {
      unsigned char c = static_cast<unsigned char>(content[i]);
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::string ch = content.substr(i, len);
      if (ch == "\n") ++line;
      if (!GbkFromUtf8Strict(ch))
        throw ImportError(file.string() + ":" + std::to_string(line) + ": the character \"" + ch +
                          "\" has no GBK form; the client can only show GBK");
      i += len;
    }
    throw ImportError(file.string() + ": cannot be converted to GBK");
  }
  return *gbk;
}

std::string ReadPaper(const std::filesystem::path& file, const std::string& database,
                      const std::string& department, PaperEncoding encoding) {
  for (auto [what, value] :
       {std::pair<std::string, std::string>{"database", database}, {"department", department}}) {
    std::string why = CheckIdentifier(what, value);
    if (!why.empty()) throw ImportError(why);
  }
  std::string content = ReadPaperText(file, encoding);
  PaperReport report = CheckPaper(content);
  if (!report.faults.empty()) {
    std::string msg =
        file.string() + ": not imported; " +
        (report.faults.size() == 1 ? std::string("1 fault")
                                   : std::to_string(report.faults.size()) + " faults") +
        " the client would stumble on:";
    for (const std::string& f : report.faults) msg += "\n  - " + f;
    msg += "\n'exam-server check-paper " + file.string() + "' lists the questions.";
    throw ImportError(msg);
  }
  return content;
}

void ImportPaper(Store& store, const std::filesystem::path& file, const std::string& database,
                 const std::string& department, PaperEncoding encoding) {
  store.importPaper(database, department, ReadPaper(file, database, department, encoding),
                    file.string());
}

size_t ExportAnswers(Store& store, const std::filesystem::path& dir, ExportFormat format,
                     bool history, const std::string& database) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path table =
      dir / (format == ExportFormat::Csv ? "answers.csv" : "answers.json");
  std::ofstream out(table, std::ios::binary | std::ios::trunc);
  if (format == ExportFormat::Csv)
    out << "database,user,name,doc_no,department,kind,answer,file_name,attachment,submission,"
           "received_at,transport,current\r\n";
  else
    out << "[";
  std::string lastKey;
  size_t count = 0;
  // One answer at a time: attachments go to their files as they are read.
  store.forEachAnswer(history, database, [&](const StoredAnswer& a) {
    std::string attachment;
    if (a.kind == "file") {
      std::filesystem::path rel =
          std::filesystem::path("attachments") /
          (std::to_string(a.answerId) + "-" + SafeFileName(Utf8FromGbkLossy(a.fileName), 100));
      std::filesystem::create_directories(dir / "attachments");
      std::ofstream file(dir / rel, std::ios::binary | std::ios::trunc);
      file.write(a.answer.data(), static_cast<std::streamsize>(a.answer.size()));
      if (!file) throw ImportError((dir / rel).string() + ": cannot be written");
      attachment = rel.generic_string();
    }
    std::string text = a.kind == "file" ? std::string() : Utf8FromGbkLossy(a.answer);
    if (format == ExportFormat::Csv) {
      out << CsvField(a.database) << ',' << CsvField(a.user) << ',' << CsvField(a.name) << ','
          << CsvField(Utf8FromGbkLossy(a.docNo)) << ',' << CsvField(Utf8FromGbkLossy(a.department))
          << ',' << a.kind << ',' << CsvField(text) << ',' << CsvField(Utf8FromGbkLossy(a.fileName))
          << ',' << CsvField(attachment) << ',' << a.submissionId << ',' << a.receivedAt << ','
          << a.transport << ',' << (a.current ? 1 : 0) << "\r\n";
    } else {
      // Answers come ordered by candidate: one object per candidate with its answers.
      std::string key = a.database + '\0' + a.user;
      bool firstAnswer = key != lastKey;
      if (firstAnswer) {
        if (count > 0) out << "\n  ]},";
        out << "\n {\"database\": " << Json(a.database) << ", \"user\": " << Json(a.user)
            << ", \"name\": " << Json(a.name) << ", \"answers\": [";
        lastKey = key;
      }
      out << (firstAnswer ? "\n  " : ",\n  ") << "{\"doc_no\": " << Json(Utf8FromGbkLossy(a.docNo))
          << ", \"department\": " << Json(Utf8FromGbkLossy(a.department))
          << ", \"kind\": " << Json(a.kind) << ", \"answer\": " << Json(text)
          << ", \"file_name\": " << Json(Utf8FromGbkLossy(a.fileName))
          << ", \"attachment\": " << Json(attachment) << ", \"submission\": " << a.submissionId
          << ", \"received_at\": " << Json(a.receivedAt) << ", \"transport\": " << Json(a.transport)
          << ", \"current\": " << (a.current ? "true" : "false") << "}";
    }
    ++count;
  });
  if (format == ExportFormat::Json) {
    if (count > 0) out << "\n  ]}";
    out << "\n]\n";
  }
  out.close();
  if (!out) throw ImportError(table.string() + ": cannot be written");
  return count;
}

void ListCandidates(Store& store, const std::string& database, std::ostream& out) {
  std::set<std::pair<std::string, std::string>> papers;
  for (auto& p : store.listPapers()) papers.insert(p);
  auto answered = store.answerCounts(database);
  out << "database\tuser\tname\tdepartment\tpaper\tanswers\n";
  for (const Candidate& c : store.listCandidates(database)) {
    out << c.database << '\t' << c.user << '\t' << c.name << '\t' << c.department << '\t'
        << (papers.count({c.database, c.department}) ? "yes" : "missing") << '\t'
        << answered[{c.database, c.user}] << '\n';
  }
}

}  // namespace examserver
