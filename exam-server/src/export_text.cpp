#include "export_text.h"

namespace examserver {

std::string Trim(const std::string& s, std::string_view blanks) {
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(blanks);
  return s.substr(a, b - a + 1);
}

namespace {

bool StartsFormula(const std::string& s) {
  return !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos;
}

}  // namespace

std::string CsvField(const std::string& value) {
  const std::string s = StartsFormula(value) ? "'" + value : value;
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvUnguarded(const std::string& cell) {
  if (cell.size() > 1 && cell[0] == '\'' && StartsFormula(cell.substr(1))) return cell.substr(1);
  return cell;
}

std::string AsciiFileName(const std::string& clientName, size_t maxLength) {
  std::string base = clientName;
  if (size_t p = base.find_last_of("\\/"); p != std::string::npos) base = base.substr(p + 1);
  std::string out;
  for (char c : base) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  while (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.size() > maxLength) out = out.substr(out.size() - maxLength);
  return out.empty() ? "attachment" : out;
}

}  // namespace examserver
