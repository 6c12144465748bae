#pragma once
// Text routines over GBK byte strings. Every length and position counts bytes;
// positions are 1-based, 0 means "not found".
#include <cstdint>
#include <string>
#include <string_view>

namespace exam {

using Text = std::string;

// Position of the first occurrence of pattern in text, byte for byte; 0 if none,
// if the pattern is empty or longer than the text. Not multi-byte aware.
int TextPos(const Text& pattern, const Text& text);

// At most count bytes from position start on (start below 1 counts as 1).
Text SubText(const Text& text, int start, int count);

// Head of source before the first delimiter; source keeps what follows the delimiter.
// Without the delimiter (or with an empty one) the head is the whole source and source empties.
Text CutToken(Text& source, const Text& delimiter);

// The bytes after the first marker (at most 32767 of them) up to the terminator,
// or up to ">" when the terminator does not follow, or all of them.
Text ValueAfter(const Text& source, const Text& marker, const Text& terminator);

// Every non-overlapping occurrence replaced, left to right; an occurrence never begins
// on the trail byte of a double-byte character; the scan stops at the first NUL.
Text ReplaceAll(const Text& text, const Text& pattern, const Text& replacement);

// Map the 26 ASCII letters only; every other byte is copied unchanged.
Text AsciiUpper(const Text& text);
Text AsciiLower(const Text& text);

// Strict signed 32-bit parse: leading blanks, optional sign, decimal digits or hex digits
// after "$", "x", "X", "0x", "0X" (up to 8, taken as a 32-bit pattern). Anything after the
// digits fails. On failure value holds the value of the digits read before the first
// character that is not one (0 when there are none), as callers that fall back need; on
// overflow, of the digits that still fitted (eight for hexadecimal).
bool ParseInt(const Text& text, int32_t& value);

// 1 to 50 bytes, each a digit, an ASCII letter, "-", "/" or "_".
bool IsPlainName(const Text& text);

// Lead byte of a GBK double-byte character (0x81 to 0xFE).
inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Decimal text of an integer.
Text IntText(long long value);

// & < > " and ' as character references, for text put into generated HTML (attribute
// values and element content alike); every other byte, GBK included, unchanged.
Text HtmlEscape(std::string_view text);

}  // namespace exam
