#pragma once
// Percent-encoding (RFC 3986 escapes, upper-case hex digits) of byte strings: GBK on the
// client's wire, UTF-8 in the converter's file names, whatever a form posts to the server.
#include <optional>
#include <string>
#include <string_view>

namespace exam {

// Every byte but the ASCII letters and digits and the bytes in keep is escaped.
std::string PercentEncode(std::string_view bytes, std::string_view keep);
// Only the bytes a URL cannot carry as they stand are escaped: non-ASCII bytes, the blank,
// control characters and DEL. What is escaped already stays as it is.
std::string PercentEncodeUnsafe(std::string_view bytes);

// %XX escapes decoded ('+' as a blank when plusIsSpace); nullopt at a broken escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);
// The same, with a broken escape kept as it stands.
std::string PercentDecodeLenient(std::string_view text);

}  // namespace exam
