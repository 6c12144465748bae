#include "answers/file_stamp.h"

#include "util/gbk.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <ctime>
#endif

namespace exam {

namespace {

Text TwoDigits(int v) {
  Text t = IntText(v);
  return v >= 0 && v < 10 ? "0" + t : t;
}

bool LastWriteTime(const Text& path, LocalTime& out) {
#ifdef _WIN32
  HANDLE h = CreateFileW(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  const BOOL ok = GetFileTime(h, nullptr, nullptr, &written);
  CloseHandle(h);
  SYSTEMTIME utc, local;
  // The time zone rules of the file's own date, not of today.
  if (!ok || !FileTimeToSystemTime(&written, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
#else
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  struct tm local;
  const time_t written = st.st_mtim.tv_sec;
  if (!localtime_r(&written, &local)) return false;
  out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
         local.tm_hour,        local.tm_min,     local.tm_sec};
  return true;
#endif
}

}  // namespace

Text FormatFileTime(const LocalTime& t) {
  return IntText(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
         TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

Text FileMinuteStamp(const Text& path) {
  LocalTime t;
  if (path.empty() || !LastWriteTime(path, t)) return Text();
  return SubText(FormatFileTime(t), 1, 17) + "99";
}

bool StampIsCurrent(const Text& stamp, const Text& threshold) {
  // std::string compares as unsigned bytes, which is the byte-by-byte order wanted.
  return !stamp.empty() && stamp.compare(threshold) >= 0;
}

}  // namespace exam
