#pragma once
// File times as the answer files compare them: local time as "yyyy-mm-dd hh:nn:ss".
#include "util/text.h"

namespace exam {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
};

// "yyyy-mm-dd hh:nn:ss": the year in decimal, the rest two digits each.
Text FormatFileTime(const LocalTime& time);

// The file's last-write time in local time, cut to the minute ("yyyy-mm-dd hh:nn:") and
// followed by "99", so that it counts as late as any second of its minute; empty when the
// file cannot be looked up.
Text FileMinuteStamp(const Text& path);

// A stamp at or after the threshold, byte by byte; an empty stamp never is.
bool StampIsCurrent(const Text& stamp, const Text& threshold);

}  // namespace exam
