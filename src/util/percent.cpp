#include "util/percent.h"

namespace exam {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Keep>
std::string Encode(std::string_view bytes, Keep keep) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes into out; false at the first broken escape when strict (out then holds a part).
bool Decode(std::string_view text, bool plusIsSpace, bool strict, std::string& out) {
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
      } else if (strict) {
        return false;
      } else {
        out += c;
      }
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
  return Encode(bytes, [keep](unsigned char c) {
    return IsAlnum(c) || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos);
  });
}

std::string PercentEncodeUnsafe(std::string_view bytes) {
  return Encode(bytes, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  if (!Decode(text, plusIsSpace, true, out)) return std::nullopt;
  return out;
}

std::string PercentDecodeLenient(std::string_view text) {
  std::string out;
  Decode(text, false, false, out);
  return out;
}

}  // namespace exam
