#pragma once
// JSON string literals, for the export's JSON and the live page's state.
#include <string>

namespace examserver {

// The UTF-8 text as a JSON string literal in quotes. Inside a page (forPage) "<", ">", "&" and
// DEL are escaped too, so that the text can never close a script element or start markup.
std::string JsonString(const std::string& utf8, bool forPage = false);

}  // namespace examserver
