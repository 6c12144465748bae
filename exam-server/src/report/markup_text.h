#pragma once
// Reading an answer's markup for a person: blanks squeezed, entities decoded, a tag's
// attributes, the text a page shows.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace examserver {

inline constexpr std::string_view kBlanks = " \t\r\n";

// Runs of blanks and line breaks become one blank; a paragraph break stays a line break.
std::string Squeeze(const std::string& s);
// Named entities of the few kinds pages use, and numeric ones; anything else is left as it is.
std::string DecodeEntities(const std::string& s);
// Attributes of one tag's text (after its name), names lower-cased; a bare attribute gets "".
std::map<std::string, std::string> Attributes(const std::string& tag);
// The text of markup: tags dropped (scripts and styles with their content), entities decoded,
// block ends as line breaks.
std::string TextOf(const std::string& html);
// The ">" that closes the tag opened at i: one inside a quoted value (a typed "<b>") does not.
size_t TagClose(const std::string& s, size_t i);

}  // namespace examserver
