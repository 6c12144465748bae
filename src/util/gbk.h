#pragma once
// Conversions at the edges: GBK (code page 936, euro at 0x80) to and from UTF-16 and
// UTF-8, and to and from native file-system paths.
#include <filesystem>
#include <string>

#include "util/text.h"

namespace exam {

// Characters that GBK lacks become "?".
Text GbkFromUtf16(const std::u16string& utf16);
std::u16string Utf16FromGbk(const Text& gbk);
Text GbkFromUtf8(const std::string& utf8);
std::string Utf8FromGbk(const Text& gbk);

// Paths: GBK text <-> native (UTF-8 on Linux, UTF-16 on Windows).
std::filesystem::path NativePath(const Text& gbkPath);
Text GbkPath(const std::filesystem::path& path);

}  // namespace exam
