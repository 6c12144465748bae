// File times: the format, the minute stamp of real files and the 200-minute threshold.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "answers/file_stamp.h"
#include "util/gbk.h"
#include "util/paths.h"

namespace exam {

namespace {

// The C library's local time: on Windows the run-time's own conversion from the system's
// time zone (TZ cleared, so that it reads the zone the file times are converted with).
LocalTime Local(time_t t) {
  struct tm tm;
#ifdef _WIN32
  static const bool cleared = [] {
    _putenv("TZ=");
    _tzset();
    return true;
  }();
  (void)cleared;
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TEST(FormatFileTime, Cases) {
  EXPECT_EQ(FormatFileTime({2024, 1, 5, 3, 7, 9}), "2024-01-05 03:07:09");
  EXPECT_EQ(FormatFileTime({2026, 12, 31, 23, 59, 59}), "2026-12-31 23:59:59");
  EXPECT_EQ(FormatFileTime({2025, 10, 10, 0, 0, 0}), "2025-10-10 00:00:00");
}

class StampFiles : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // A Chinese folder name: the file is looked up by its wide path.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        std::filesystem::path(u8"answers-stamp-\u7B54\u5377-" +
                              std::u8string(reinterpret_cast<const char8_t*>(
                                  std::to_string(GetCurrentProcessId()).c_str())));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    dir = GbkPath(folder);
#else
    char pattern[] = "/tmp/answers-stamp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
#endif
  }
  void TearDown() override { std::filesystem::remove_all(NativePath(dir)); }
  Text file(const char* name, time_t written) {
    const Text path = JoinPath(dir, name);
    std::ofstream(NativePath(path)) << "x";
#ifdef _WIN32
    HANDLE h = CreateFileW(NativePath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    // 100-nanosecond steps since 1601-01-01 UTC.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(written) + 11644473600ULL) * 10000000ULL;
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(h, nullptr, &ft, &ft));
    CloseHandle(h);
#else
    struct timespec times[2] = {{written, 0}, {written, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0), 0);
#endif
    return path;
  }
  Text dir;
};

TEST_F(StampFiles, StampIsTheMinuteWithSeconds99) {
  // Each in the local time of its own date: summer time, the night it begins and ends, a
  // year that has already turned over in the east.
  struct Case {
    const char* name;
    time_t written;
  } cases[] = {
      {"winter.itxt", 1767000000 + 37},       // 2025-12-29 09:20:37 UTC
      {"summer.itxt", 1752573637},            // 2025-07-15 10:00:37 UTC
      {"\xB4\xF0\xBE\xED.itxt", 1767198605},  // 2025-12-31 16:30:05 UTC; a GBK name
      {"springlast.itxt", 1743296399},        // 2025-03-30 00:59:59 UTC
      {"springfirst.itxt", 1743296400},       // 2025-03-30 01:00:00 UTC
      {"autumn.itxt", 1761438600},            // 2025-10-26 00:30:00 UTC
  };
  for (const Case& c : cases) {
    const Text path = file(c.name, c.written);
    const Text full = FormatFileTime(Local(c.written));
    EXPECT_EQ(FileMinuteStamp(path), full.substr(0, 17) + "99") << c.name;
  }
  EXPECT_EQ(FileMinuteStamp(JoinPath(dir, "missing.itxt")), "");
  EXPECT_EQ(FileMinuteStamp(""), "");
}

TEST_F(StampFiles, ThresholdOf200Minutes) {
  // "Now" 40 seconds into a minute, so that the threshold minute's start lies before it.
  const time_t now = (std::time(nullptr) / 60) * 60 + 40;
  const time_t threshold = now - 200 * 60;
  const Text limit = FormatFileTime(Local(threshold));
  struct Case {
    const char* name;
    time_t written;
    bool loaded;
  } cases[] = {
      {"199.itxt", now - 199 * 60, true},           {"201.itxt", now - 201 * 60, false},
      {"sameminute.itxt", threshold - 40, true},  // 40 seconds earlier, same minute
      {"minutebefore.itxt", threshold - 41, false}, {"now.itxt", now, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StampIsCurrent(FileMinuteStamp(file(c.name, c.written)), limit), c.loaded) << c.name;
  EXPECT_FALSE(StampIsCurrent("", limit));
}

}  // namespace

}  // namespace exam
