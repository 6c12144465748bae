#include "server/login_banner.h"

#include "util/gbk.h"
#include "util/utf8.h"

namespace exam {

namespace {

// The UTF-8 of a code point; nothing for one that is none.
std::string Utf8Of(unsigned long cp) {
  std::string out;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
  AppendUtf8(out, static_cast<char32_t>(cp));
  return out;
}

// The reference that starts at i ("&...;"), decoded; false when it is none we know.
bool DecodeReference(const Text& s, size_t i, Text& decoded, size_t& length) {
  const size_t semi = s.find(';', i + 1);
  if (semi == Text::npos || semi - i > 10) return false;
  const Text name = s.substr(i + 1, semi - i - 1);
  length = semi - i + 1;
  static const std::pair<const char*, const char*> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [n, text] : named) {
    if (name == n) {
      decoded = text;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const Text digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  unsigned long cp = 0;
  for (const char c : digits) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    if (cp > 0x10FFFF) return false;
  }
  const std::string utf8 = Utf8Of(cp);
  if (utf8.empty()) return false;
  decoded = GbkFromUtf8(utf8);
  return true;
}

}  // namespace

Text DecodeCharacterReferences(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {  // a double-byte character
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    Text decoded;
    size_t length = 0;
    if (c == '&' && DecodeReference(text, i, decoded, length)) {
      out += decoded;
      i += length;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

LoginFields ReadLoginFields(const Text& markup) {
  const Text banner = SubText(markup, 1, 200);
  LoginFields f;
  f.name = ValueAfter(banner, "uname=", "+");
  // Counted from the start of the markup, so a "+" or "," in the head already counts.
  const int plus = TextPos("+", banner);
  const int comma = TextPos(",", banner);
  if (plus > 0 && comma > plus) {
    f.hasPassword = true;
    f.password = SubText(banner, plus + 1, comma - plus - 1);
  }
  f.dept = ValueAfter(banner, ",dept=", ",");
  f.time = ValueAfter(banner, ",time=", ",");
  // The fields come from serialised markup: a password typed with "&" reads "&amp;" there.
  f.name = DecodeCharacterReferences(f.name);
  f.password = DecodeCharacterReferences(f.password);
  f.dept = DecodeCharacterReferences(f.dept);
  f.time = DecodeCharacterReferences(f.time);
  return f;
}

}  // namespace exam
