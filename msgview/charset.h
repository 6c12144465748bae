#pragma once
// Character sets at the converter's two edges: a part's bytes in its declared charset to
// UTF-8, and UTF-8 to the GBK page the question view reads.
#include <string>
#include <string_view>

namespace msgview {

// The bytes decoded from charset into valid UTF-8 (a leading byte-order mark dropped).
// An empty, ASCII or GB2312/GBK label is read as GB18030: raw 8-bit bytes in a question
// came with the paper, whose code page is GBK. A label iconv does not know is read as
// UTF-8 when the bytes are valid UTF-8 and as GB18030 otherwise; known is then false.
// Byte sequences invalid in the charset become U+FFFD.
std::string DecodeToUtf8(std::string_view bytes, std::string_view charset, bool* known = nullptr);

// UTF-8 as GBK (code page 936, euro at 0x80); characters GBK lacks become numeric
// character references ("&#128512;") so that nothing is lost in an HTML page.
std::string GbkWithReferences(std::string_view utf8);

// CSS text (UTF-8) with the characters GBK lacks written as CSS escapes ("\\1F600 "): in a
// style sheet character references mean nothing.
std::string CssEscapesForGbk(std::string_view utf8);

// ASCII lower case of a label, blanks and quotes around it removed.
std::string CharsetLabel(std::string_view charset);

}  // namespace msgview
