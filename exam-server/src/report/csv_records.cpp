#include "report/csv_records.h"

#include <fstream>
#include <sstream>

#include "admin/admin.h"
#include "gbk.h"

namespace examserver {

std::string ReadUtf8OrGbkFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw ImportError(file.string() + ": no such file");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) throw ImportError(file.string() + ": cannot be read");
  std::string raw = s.str();
  if (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw = raw.substr(3);
  if (IsValidUtf8(raw)) return raw;
  if (auto u = Utf8FromGbkStrict(raw)) return *u;
  throw ImportError(file.string() + ": neither UTF-8 nor GBK text");
}

std::vector<CsvRecord> SplitCsvRecords(const std::string& text, const std::string& where) {
  std::vector<CsvRecord> out;
  CsvRecord rec;
  std::string cell;
  bool quoted = false, any = false;
  int line = 1;
  rec.line = 1;
  auto endRecord = [&] {
    rec.cells.push_back(cell);
    cell.clear();
    bool blank = rec.cells.size() == 1 && rec.cells[0].empty() && !any;
    if (!blank) out.push_back(rec);
    rec = CsvRecord{};
    rec.line = line;
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') ++line;
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      rec.cells.push_back(cell);
      cell.clear();
      any = true;
    } else if (c == '\n') {
      endRecord();
    } else if (c != '\r') {
      cell += c;
    }
  }
  if (quoted)
    throw ImportError(where + ":" + std::to_string(rec.line) + ": a quote is never closed");
  if (!cell.empty() || !rec.cells.empty() || any) endRecord();
  return out;
}

std::vector<CsvRecord> ReadCsvRecords(const std::filesystem::path& file) {
  return SplitCsvRecords(ReadUtf8OrGbkFile(file), file.string());
}

}  // namespace examserver
