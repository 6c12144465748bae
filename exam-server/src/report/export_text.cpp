#include "report/export_text.h"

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

namespace {

// The length of the UTF-8 sequence that starts at s[i], or 0 when it is none.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string SafeFileName(const std::string& clientName, size_t maxLength) {
  std::string base = clientName;
  if (size_t p = base.find_last_of("\\/"); p != std::string::npos) base = base.substr(p + 1);
  std::string out;
  for (size_t i = 0; i < base.size();) {
    const size_t n = Utf8Length(base, i);
    if (n == 0) {
      out += '_';
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(base[i]);
    const bool bad =
        n == 1 && (c < 0x20 || c == 0x7f ||
                   std::string_view(":*?\"<>|").find(base[i]) != std::string_view::npos);
    out += bad ? std::string("_") : base.substr(i, n);
    i += n;
  }
  for (size_t i = 0; i < out.size() && (out[i] == '.' || out[i] == ' '); ++i) out[i] = '_';
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
    out[i - 1] = '_';
  if (IsDeviceName(out)) out = "_" + out;
  if (out.size() > maxLength) {
    size_t start = out.size() - maxLength;
    while (start < out.size() && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) ++start;
    out = out.substr(start);
  }
  return out.empty() ? "attachment" : out;
}

}  // namespace examserver
