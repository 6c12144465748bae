#pragma once
// ASCII case folding for the names, types and tags the converter compares; every other
// byte (UTF-8 or GBK alike) is left as it is.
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

}  // namespace msgview
