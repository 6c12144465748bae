#pragma once
// The converter on files, as the command line gives them: a message file in, its page
// beside it, an exit status out.
#include <filesystem>
#include <ostream>
#include <string_view>

namespace msgview {

enum ExitStatus {
  kConverted = 0,
  kFailed = 1,    // the page says the question cannot be shown, or a file could not be written
  kBadUsage = 2,  // no path, or a path the page cannot be written beside
};

// The command-line argument (UTF-8) as a path: surrounding double quotes removed when the
// caller left them on.
std::filesystem::path ArgumentPath(std::string_view argument);

// The page written for a message file: same folder, same base name, ".htm".
std::filesystem::path PagePathFor(const std::filesystem::path& messageFile);

// Reads messageFile, writes its page (and the parts) beside it. Returns an ExitStatus.
int ConvertMessageFile(const std::filesystem::path& messageFile, std::ostream& log);

}  // namespace msgview
