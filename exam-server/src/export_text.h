#pragma once
// Text tools of the files the administration commands read and write: trimmed CSV cells,
// quoted CSV fields, file names from what a client sent.
#include <string>
#include <string_view>

namespace examserver {

// s without the leading and trailing bytes that are among blanks.
std::string Trim(const std::string& s, std::string_view blanks);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& s);

// A file name of ASCII letters, digits, '.', '_' and '-' only from a client's file name: its
// last path segment, other bytes and leading dots as '_', at most maxLength bytes (the end
// kept, for the extension); "attachment" when nothing is left.
std::string AsciiFileName(const std::string& clientName, size_t maxLength);

}  // namespace examserver
