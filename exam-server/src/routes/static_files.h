#pragma once
// The static files the papers reference (pictures, styles), from one folder.
#include <filesystem>
#include <optional>
#include <string>

#include "transport/http_transport.h"

namespace examserver {

// Static-file name check: the decoded request path reduced to a relative path of plain
// segments, or nullopt when it is not one.
std::optional<std::filesystem::path> SafeStaticPath(const std::string& rawPath);

// The file below dir that the request path names; 404 for anything else (dir empty: none).
HttpReply StaticFile(const std::filesystem::path& dir, const std::string& rawPath);

}  // namespace examserver
