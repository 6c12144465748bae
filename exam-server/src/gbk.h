#pragma once
// GBK at the server's edges: the wire and the imported files are GBK, the database and the
// exports are UTF-8.
#include <optional>
#include <string>

#include "util/percent.h"

namespace examserver {

// Strict conversions: nullopt when the input is not valid in its encoding, or when a character
// has no GBK form.
std::optional<std::string> Utf8FromGbkStrict(const std::string& gbk);
std::optional<std::string> GbkFromUtf8Strict(const std::string& utf8);

// Lenient conversions for display and export: bad bytes become U+FFFD / "?".
std::string Utf8FromGbkLossy(const std::string& gbk);
std::string GbkFromUtf8Lossy(const std::string& utf8);

bool IsValidUtf8(const std::string& s);

// Percent-decoding is the toolbox's (util/percent.h).

}  // namespace examserver
