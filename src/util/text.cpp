#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace exam {

int TextPos(const Text& pattern, const Text& text) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  const size_t p = text.find(pattern);
  return p == Text::npos ? 0 : static_cast<int>(p) + 1;
}

Text SubText(const Text& text, int start, int count) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<size_t>(start) > text.size()) return Text();
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

Text CutToken(Text& source, const Text& delimiter) {
  const int p = TextPos(delimiter, source);
  if (p == 0) {
    Text head;
    head.swap(source);
    return head;
  }
  Text head = source.substr(0, static_cast<size_t>(p) - 1);
  source.erase(0, static_cast<size_t>(p) - 1 + delimiter.size());
  return head;
}

Text ValueAfter(const Text& source, const Text& marker, const Text& terminator) {
  const int p = TextPos(marker, source);
  if (p == 0) return Text();
  const Text rest = SubText(source, p + static_cast<int>(marker.size()), 32767);
  int q = TextPos(terminator, rest);
  if (q == 0) q = TextPos(">", rest);
  if (q > 0) return rest.substr(0, static_cast<size_t>(q) - 1);
  return rest;
}

Text ReplaceAll(const Text& text, const Text& pattern, const Text& replacement) {
  if (pattern.empty() || text.empty()) return text;
  // Everything from the first NUL on is carried over untouched.
  const size_t end = std::min(text.find('\0'), text.size());
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < end) {
    // Candidates start only on a character boundary, so a trail byte is never a match start.
    if (end - i >= pattern.size() &&
        std::memcmp(text.data() + i, pattern.data(), pattern.size()) == 0) {
      out += replacement;
      i += pattern.size();
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(c) && i + 1 < end) {
      out.append(text, i, 2);
      i += 2;
    } else {
      out += text[i];
      ++i;
    }
  }
  out.append(text, end, Text::npos);
  return out;
}

namespace {

template <char From, char To>
Text MapLetters(const Text& text) {
  Text out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c)) {
      ++i;  // skip the trail byte, whatever its value
      continue;
    }
    if (c >= From && c <= From + 25) out[i] = static_cast<char>(c - From + To);
  }
  return out;
}

bool HexDigit(char c, unsigned& v) {
  if (c >= '0' && c <= '9')
    v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    v = static_cast<unsigned>(c - 'A' + 10);
  else
    return false;
  return true;
}

}  // namespace

Text AsciiUpper(const Text& text) { return MapLetters<'a', 'A'>(text); }
Text AsciiLower(const Text& text) { return MapLetters<'A', 'a'>(text); }

bool ParseInt(const Text& text, int32_t& value) {
  value = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  size_t digits = 0;
  bool overflow = false;
  if (hex) {
    uint32_t acc = 0;
    unsigned d = 0;
    while (i < n && HexDigit(text[i], d)) {
      if (digits == 8) {
        overflow = true;  // a ninth digit: keep the eight read so far
        break;
      }
      acc = (acc << 4) | d;
      ++digits;
      ++i;
    }
    const int32_t pattern = static_cast<int32_t>(acc);
    value = negative ? static_cast<int32_t>(0u - acc) : pattern;
  } else {
    int64_t acc = 0;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      const int64_t next = acc * 10 + (text[i] - '0');
      if (next > limit) {
        overflow = true;  // keep the digits that still fitted
        break;
      }
      acc = next;
      ++digits;
      ++i;
    }
    value = static_cast<int32_t>(negative ? -acc : acc);
  }
  return digits > 0 && !overflow && i == n;
}

bool IsPlainName(const Text& text) {
  if (text.empty() || text.size() > 50) return false;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    c == '-' || c == '/' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Text IntText(long long value) { return std::to_string(value); }

}  // namespace exam
