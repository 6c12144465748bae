#include "message_file.h"

#include <fstream>
#include <sstream>

#include "ascii.h"
#include "convert.h"
#include "page_render.h"
#include "safe_write.h"

namespace msgview {

std::filesystem::path ArgumentPath(std::string_view argument) {
  if (argument.starts_with('"')) {
    argument.remove_prefix(1);
    if (argument.ends_with('"')) argument.remove_suffix(1);
  }
  return Utf8Path(argument);
}

std::filesystem::path PagePathFor(const std::filesystem::path& messageFile) {
  std::filesystem::path page = messageFile;
  page.replace_extension(".htm");
  return page;
}

int ConvertMessageFile(const std::filesystem::path& messageFile, std::ostream& log) {
  const std::string extension = Lower(PathText(messageFile.extension()));
  if (messageFile.filename().empty() || extension == ".htm" || extension == ".html") {
    log << "msgview: " << PathText(messageFile) << ": not a message file path\n";
    return kBadUsage;
  }
  const std::filesystem::path page = PagePathFor(messageFile);
  std::filesystem::path folder = page.parent_path();
  if (folder.empty()) folder = ".";

  Conversion conversion;
  std::ifstream in(messageFile, std::ios::binary);
  std::string saved;
  if (in) {
    // Read in one piece: a stream buffer grown by doubling and then copied would hold the
    // file three times over at its peak.
    std::error_code ec;
    const auto size = std::filesystem::file_size(messageFile, ec);
    if (!ec) saved.reserve(static_cast<size_t>(size));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
      saved.append(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad() || std::filesystem::is_directory(messageFile)) {
      in.setstate(std::ios::failbit);
    } else {
      in.clear();
    }
  }
  if (!in) {
    conversion.reason = "cannot read " + PathText(messageFile);
    log << "msgview: " << conversion.reason << "\n";
    conversion.page = CannotShowPage(conversion.reason);
  } else {
    conversion = ConvertMessage(saved, folder,
                                {PathText(page.filename()), PathText(messageFile.filename())}, log);
  }

  try {
    ReplaceFile(page, conversion.page);
  } catch (const std::exception& e) {
    log << "msgview: " << e.what() << "\n";
    return kFailed;
  }
  return conversion.ok && conversion.complete ? kConverted : kFailed;
}

}  // namespace msgview
