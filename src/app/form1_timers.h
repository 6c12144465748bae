#pragma once
// The window's two timers (made in form1.cpp). Timer1 ticks once a second: the time left, the
// wait panel's caption, the emptied clipboard. Timer2 ticks once a minute: the answers saved
// to their files, the countdown's minutes, a refused hand-in tried again; near the end it is
// set to tick when the minutes left drop by one.

namespace exam {

inline constexpr int kSecondMs = 1000;
inline constexpr int kMinuteMs = 60 * kSecondMs;

inline constexpr int kTimer1IntervalMs = kSecondMs;
inline constexpr int kTimer2IntervalMs = kMinuteMs;

// Timer2 set by the countdown: at once (a second) when time is up, never more than two
// minutes ahead; a tick this much early still counts as on time.
inline constexpr int kSoonestTimer2Ms = kSecondMs;
inline constexpr int kLatestTimer2Ms = 2 * kMinuteMs;
inline constexpr int kEarlyTickMs = 1500;

}  // namespace exam
