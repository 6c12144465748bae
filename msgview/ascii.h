#pragma once
// ASCII case folding, blanks and search for the names, types, tags and markup the
// converter compares; every other byte (UTF-8 or GBK alike) is left as it is.
#include <string>
#include <string_view>

namespace msgview {

inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The blanks of HTML.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Without the blanks and control characters around it, as browsers read attribute values.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsSpace(s.front()) || static_cast<unsigned char>(s.front()) < 0x20))
    s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || static_cast<unsigned char>(s.back()) < 0x20))
    s.remove_suffix(1);
  return s;
}

// Case-insensitive search for a lower-case ASCII needle.
inline size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size()) {
      char a = hay[i + k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace msgview
