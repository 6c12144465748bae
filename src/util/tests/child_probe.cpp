// Child program for the Windows tests of RunAndWait: waits the given milliseconds, then
// writes the arguments its C run-time parsed from the command line, as UTF-8, each followed
// by a NUL, to the given file (written beside it first, so a reader never sees half of it).
//   child_probe <out file> <milliseconds> <argument>...
// or writes error output: each line followed by CR LF, the given number of filler lines,
// and a last text without a line end:
//   child_probe --stderr <filler lines> <line>...
// or starts a child of its own that sleeps as long as it does, writes that child's process
// id to the file, and sleeps:
//   child_probe --spawn <pid file> <milliseconds>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  if (std::wstring(argv[1]) == L"--stderr") {
    for (int i = 3; i < argc; ++i) std::fprintf(stderr, "%s\r\n", Utf8(argv[i]).c_str());
    const int fillers = _wtoi(argv[2]);
    for (int i = 0; i < fillers; ++i)
      std::fprintf(stderr, "filler-%d-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", i);
    std::fputs("no line end", stderr);
    return 0;
  }
  if (std::wstring(argv[1]) == L"--spawn") {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring out = std::wstring(argv[2]) + L".grandchild-out";
    std::wstring line = L"\"" + std::wstring(self, n) + L"\" \"" + out + L"\" " + argv[3];
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
      return 6;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string pid = std::to_string(pi.dwProcessId);
    HANDLE h = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    CloseHandle(h);
    Sleep(static_cast<DWORD>(_wtoi(argv[3])));
    return 0;
  }
  Sleep(static_cast<DWORD>(_wtoi(argv[2])));
  std::string out;
  for (int i = 3; i < argc; ++i) {
    out += Utf8(argv[i]);
    out += '\0';
  }
  const std::wstring target = argv[1];
  const std::wstring part = target + L".part";
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
