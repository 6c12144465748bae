#pragma once
// The paper's end time: the marker's text, and the one reading of it that the client's
// countdown, its examination record and the server's paper check all keep to.
#include <optional>

#include "util/text.h"

namespace exam {

// The text after the first end-time marker up to "-" (or ">", or the end); nothing without
// a marker.
std::optional<Text> EndTimeMarkerText(const Text& paper);
// The end-time marker's text; "x" when it holds no ":" (or there is no marker).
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

// Whether the countdown keeps to the end time (it is longer than 4 bytes, holds a ":" and
// parses); the time of day it keeps to, in seconds since midnight.
std::optional<int> CountdownEndOfDay(const Text& endTime);

// The hour and minute of an end time written "H:MM" or "HH:MM" (blanks before it allowed), as
// the examination record and the invigilator's extra time carry it; false when it holds none.
bool ReadEndClock(const Text& endTime, int& hour, int& minute);

}  // namespace exam
