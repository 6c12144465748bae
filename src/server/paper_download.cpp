#include "server/paper_download.h"

#include <cctype>

namespace exam {

Text NormaliseServer(const Text& serverText) {
  Text s = serverText;
  // A scheme typed is kept: "https://" must not become "http://https://".
  if (SubText(s, 1, 5) != "http:" && SubText(s, 1, 6) != "https:") s = "http://" + s;
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

namespace {

// "%", "#" and "?" in a typed piece would start an escape, a fragment or a query, and
// the server would get another text (or none); blanks and GBK bytes the request escapes.
Text PathPiece(const Text& piece) {
  Text out;
  for (const char c : piece) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '#':
        out += "%23";
        break;
      case '?':
        out += "%3F";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Text CandidateInfoUrl(const Text& serverText, const Text& database, const Text& user,
                      const Text& password) {
  return serverText + "/cgi-bin/loadhtml/" + PathPiece(database) + "/userMsg/" + PathPiece(user) +
         "/" + PathPiece(password);
}

Text PaperBaseUrl(const Text& server, const Text& database, const Text& user,
                  const Text& password) {
  return server + "/cgi-bin/loadhtml/" + PathPiece(database) + "/exampaper/" + PathPiece(user) +
         "/" + PathPiece(password);
}

Text PaperUrl(const Text& baseUrl, const Text& dept) {
  return baseUrl + "/examid:" + PathPiece(dept);
}

Text ReadEndTime(const Text& paper) {
  const Text end = ValueAfter(paper, "<!--endtime", "-");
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

}  // namespace

std::optional<int> ParseTimeOfDay(const Text& text) {
  size_t i = 0;
  SkipBlanks(text, i);
  int marker = ReadMarker(text, i);
  SkipBlanks(text, i);
  int h = 0, m = 0, sec = 0;
  if (!ReadNumber(text, i, h)) return std::nullopt;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!ReadNumber(text, i, m)) return std::nullopt;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadNumber(text, i, sec)) return std::nullopt;
    }
  }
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

Text AbsoluteSources(const Text& paper, const Text& server) {
  return ReplaceAll(paper, " src=\"/", " src=\"" + server + "/");
}

}  // namespace exam
