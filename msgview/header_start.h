#pragma once
// Where the MIME message begins in a saved question part.
#include <cstddef>
#include <optional>
#include <string_view>

namespace msgview {

// Offset of the message's first header line. The question part starts with the page's
// marker comment and may carry other text before the headers; a header line is a known
// mail or MIME field ("MIME-Version: 1.0") at the start of a line or right after a "-->".
// Of several candidates the first whose header block holds a Content-Type wins, else the
// first candidate. None when no line looks like a known header.
std::optional<size_t> FindHeaderStart(std::string_view text);

}  // namespace msgview
