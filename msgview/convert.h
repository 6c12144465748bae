#pragma once
// The converter: a saved MIME question (.eml) to the HTML page (.htm) beside it.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace msgview {

enum ExitStatus {
  kConverted = 0,
  kFailed = 1,    // the page says the question cannot be shown, or a file could not be written
  kBadUsage = 2,  // no path, or a path the page cannot be written beside
};

// What the candidate reads when a question cannot be shown.
inline constexpr std::string_view kCannotShowUtf8 = "本题内容无法显示，请举手示意监考老师。";

// The command-line argument (UTF-8) as a path: surrounding double quotes removed when the
// caller left them on.
std::filesystem::path ArgumentPath(std::string_view argument);

// The page written for a message file: same folder, same base name, ".htm".
std::filesystem::path PagePathFor(const std::filesystem::path& messageFile);

struct Conversion {
  bool ok = false;       // a page of the message (else `page` is the "cannot show" page)
  bool complete = true;  // every part that belongs to the page was written
  std::string page;      // GBK
  std::string reason;    // for the administrator when !ok
};

// Converts the bytes of a saved question part; the message's parts are written as files
// into folder (names in `reserved` are left alone). Messages go to log.
Conversion ConvertMessage(std::string_view saved, const std::filesystem::path& folder,
                          const std::vector<std::string>& reserved, std::ostream& log);

// The "cannot show" page, with reason as a comment for the administrator.
std::string CannotShowPage(std::string_view reason);

// Reads messageFile, writes its page (and the parts) beside it. Returns an ExitStatus.
int ConvertMessageFile(const std::filesystem::path& messageFile, std::ostream& log);

}  // namespace msgview
