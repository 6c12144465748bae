#pragma once
// Text tools of the files the administration commands read and write: trimmed CSV cells,
// quoted CSV fields, file names from what a client sent.
#include <string>
#include <string_view>

namespace examserver {

// s without the leading and trailing bytes that are among blanks.
std::string Trim(const std::string& s, std::string_view blanks);

// A CSV field, quoted when it holds a comma, a quote or a line break. A field that begins
// with = + - @, a tab or a carriage return gets a leading ' first, so that no spreadsheet
// takes it for a formula, whoever wrote it (an answer, a name, a user name).
std::string CsvField(const std::string& s);
// What a reader of such a field takes for the value: the guard's ' taken off again.
std::string CsvUnguarded(const std::string& cell);

// A file name of ASCII letters, digits, '.', '_' and '-' only from a client's file name: its
// last path segment, other bytes and leading dots as '_', at most maxLength bytes (the end
// kept, for the extension); "attachment" when nothing is left.
std::string AsciiFileName(const std::string& clientName, size_t maxLength);

// A file name from a client's file name (UTF-8), kept as the candidate wrote it, Chinese
// included: its last path segment, with separators, characters no file system takes
// (: * ? " < > |), control characters and bytes that are no UTF-8 as '_'; leading dots and
// blanks and trailing dots and blanks as '_'; a device name (CON, NUL, COM1, ...) given a
// leading '_'; at most maxLength bytes, the end kept (for the extension) and no character
// cut; "attachment" when nothing is left.
std::string SafeFileName(const std::string& clientNameUtf8, size_t maxLength);

}  // namespace examserver
