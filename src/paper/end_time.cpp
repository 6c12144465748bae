#include "paper/end_time.h"

#include <cctype>

#include "paper/paper_markers.h"

namespace exam {

std::optional<Text> EndTimeMarkerText(const Text& paper) {
  if (TextPos(kEndTimeMarker, paper) == 0) return std::nullopt;
  return ValueAfter(paper, kEndTimeMarker, "-");
}

Text ReadEndTime(const Text& paper) {
  const Text end = EndTimeMarkerText(paper).value_or(Text());
  return TextPos(":", end) == 0 ? Text("x") : end;
}

namespace {

bool ReadNumber(const Text& s, size_t& i, int& value) {
  const size_t start = i;
  long v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 4) {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  value = static_cast<int>(v);
  return i > start;
}

void SkipBlanks(const Text& s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// 1 for AM, 2 for PM, 0 for neither; case-insensitive.
int ReadMarker(const Text& s, size_t& i) {
  if (i + 2 > s.size()) return 0;
  const Text two = AsciiUpper(s.substr(i, 2));
  if (two == "AM" || two == "PM") {
    i += 2;
    return two == "AM" ? 1 : 2;
  }
  return 0;
}

// H[:MM[:SS]] from i on.
bool ReadClockParts(const Text& text, size_t& i, int& h, int& m, int& sec) {
  if (!ReadNumber(text, i, h)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!ReadNumber(text, i, m)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadNumber(text, i, sec)) return false;
    }
  }
  return true;
}

bool Digits(const Text& t) {
  if (t.empty() || t.size() > 2) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<int> ParseTimeOfDay(const Text& text) {
  size_t i = 0;
  SkipBlanks(text, i);
  int marker = ReadMarker(text, i);
  SkipBlanks(text, i);
  int h = 0, m = 0, sec = 0;
  if (!ReadClockParts(text, i, h, m, sec)) return std::nullopt;
  SkipBlanks(text, i);
  if (marker == 0) {
    marker = ReadMarker(text, i);
    SkipBlanks(text, i);
  }
  if (i != text.size()) return std::nullopt;
  if (m > 59 || sec > 59) return std::nullopt;
  if (marker != 0) {
    if (h > 12) return std::nullopt;
    if (h == 12) h = 0;
    if (marker == 2) h += 12;
  } else if (h > 23) {
    return std::nullopt;
  }
  return h * 3600 + m * 60 + sec;
}

Text LoginStartTime(const Text& loginTime) {
  return SubText(loginTime, 9, 2) + ":" + SubText(loginTime, 11, 2);
}

std::optional<int> CountdownEndOfDay(const Text& endTime) {
  if (endTime.size() <= 4 || TextPos(":", endTime) == 0) return std::nullopt;
  return ParseTimeOfDay(endTime);
}

std::optional<int> MinutesBetween(const Text& endTime, const Text& loginTime) {
  if (endTime.size() <= 4 || loginTime.size() <= 10) return std::nullopt;
  const auto end = ParseTimeOfDay(endTime);
  const auto start = ParseTimeOfDay(LoginStartTime(loginTime));
  if (!end || !start) return std::nullopt;
  // Whole seconds, so the rounding sees exact halves. An end more than 12 hours before the
  // login is the next day's: an examination that runs past midnight.
  int d = *end - *start;
  if (d < -kHalfDay) d += 2 * kHalfDay;
  int q = d >= 0 ? d / 60 : -((-d + 59) / 60);  // floor
  const int r = d - q * 60;                     // 0..59
  if (r > 30 || (r == 30 && q % 2 != 0)) ++q;
  return q;
}

std::optional<int> SecondsBetween(const Text& endTime, const Text& loginTime) {
  if (endTime.size() <= 4 || loginTime.size() <= 10) return std::nullopt;
  const auto end = ParseTimeOfDay(endTime);
  auto start = ParseTimeOfDay(LoginStartTime(loginTime));
  if (!end || !start) return std::nullopt;
  // Characters 13-14, when they are two digits below 60, are the login's seconds.
  const Text sec = SubText(loginTime, 13, 2);
  if (sec.size() == 2 && std::isdigit(static_cast<unsigned char>(sec[0])) &&
      std::isdigit(static_cast<unsigned char>(sec[1])) && (sec[0] - '0') * 10 + (sec[1] - '0') < 60)
    *start += (sec[0] - '0') * 10 + (sec[1] - '0');
  int d = *end - *start;
  if (d < -kHalfDay) d += 2 * kHalfDay;
  return d;
}

bool ReadEndClock(const Text& endTime, int& hour, int& minute) {
  // Only the plain form: what the record and the server write, and no other reading of it.
  const size_t colon = endTime.find(':');
  if (colon == Text::npos) return false;
  Text h = endTime.substr(0, colon);
  while (!h.empty() && h.front() == ' ') h.erase(0, 1);
  const Text m = endTime.substr(colon + 1, 2);
  if (!Digits(h) || m.size() != 2 || !Digits(m)) return false;
  const auto seconds = ParseTimeOfDay(h + ":" + m);
  if (!seconds) return false;
  hour = *seconds / 3600;
  minute = *seconds / 60 % 60;
  return true;
}

}  // namespace exam
