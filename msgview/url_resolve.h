#pragma once
// Resolving the references of a message page the way its parts' Content-Location and
// Content-Base name them.
#include <string>
#include <string_view>

namespace msgview {

// Whether the reference starts with a scheme ("cid:", "http:").
bool HasScheme(std::string_view url);

// A relative reference resolved against a base URL, as far as matching Content-Location
// needs it (no dot-segment removal).
std::string Absolute(std::string_view url, std::string_view base);

}  // namespace msgview
