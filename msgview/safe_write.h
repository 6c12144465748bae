#pragma once
// Writing files into the output folder without ever following a link out of it or
// overwriting what is already there.
#include <filesystem>
#include <string>
#include <string_view>

namespace msgview {

// A path as UTF-8 text for messages (a narrow string() can fail on Windows).
std::string PathText(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path Utf8Path(std::string_view utf8);

enum class NewFile { Created, Exists, Failed };

// Creates file with the bytes only if no entry of that name exists (a link included);
// error tells why on Failed. A partly written file is removed.
NewFile WriteNewFile(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// Replaces file atomically: the bytes go to a fresh file in the same folder, are flushed
// to disk and renamed over it, so a reader never finds a half-written page. Throws
// std::runtime_error.
void ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace msgview
