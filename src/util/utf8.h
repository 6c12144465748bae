#pragma once
// UTF-8 encoding of one code point.
#include <string>

namespace exam {

// Appends the code point's UTF-8 form (one to four bytes) to out. Code points above
// U+10FFFF and surrogates are the caller's to keep out.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace exam
