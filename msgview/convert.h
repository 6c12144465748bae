#pragma once
// The converter: the bytes of a saved MIME question to its HTML page, the parts written
// as files beside it.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace msgview {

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

}  // namespace msgview
