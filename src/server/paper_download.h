#pragma once
// Addresses and markers read when the paper is downloaded.
#include <optional>

#include "util/text.h"

namespace exam {

// "http://" in front unless it begins with "http:" or "https:" (case-sensitive); then one
// trailing "/" off.
Text NormaliseServer(const Text& serverText);

// The pieces go in as typed, but for "%", "#" and "?", which are escaped so that the
// server receives them.
// The candidate information page, from the server text as typed.
Text CandidateInfoUrl(const Text& serverText, const Text& database, const Text& user,
                      const Text& password);
// The paper URL without its "/examid:" suffix.
Text PaperBaseUrl(const Text& server, const Text& database, const Text& user, const Text& password);
Text PaperUrl(const Text& baseUrl, const Text& dept);

// The end-time marker's text; "x" when it holds no ":".
Text ReadEndTime(const Text& paper);

// Seconds since midnight of a time of day: blanks around, H[:MM[:SS]], an optional AM or
// PM (before or after), every part in range. Nothing when it does not parse.
std::optional<int> ParseTimeOfDay(const Text& text);

// Characters 9-10 and 11-12 of the login time as "HH:MM".
Text LoginStartTime(const Text& loginTime);

// Minutes from the login time to the end time, rounded half to even; nothing when the
// texts are too short (end time 4 bytes or fewer, login time 10 or fewer) or do not parse.
// An end time more than 12 hours before the login time is on the next day.
std::optional<int> MinutesBetween(const Text& endTime, const Text& loginTime);
// The same in seconds, with the login time's seconds (characters 13-14) when it has them.
std::optional<int> SecondsBetween(const Text& endTime, const Text& loginTime);

inline constexpr int kHalfDay = 12 * 3600;

// Root-relative sources (' src="/') made to point at the server.
Text AbsoluteSources(const Text& paper, const Text& server);

// What an error message shows in place of the password.
inline constexpr const char* kPasswordMask = "***";

}  // namespace exam
