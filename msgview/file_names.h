#pragma once
// File names taken from a message, made safe to create inside the output folder.
#include <set>
#include <string>
#include <string_view>

namespace msgview {

inline constexpr size_t kMaxNameBytes = 100;

// The name reduced to a plain file name: only what follows the last "/" or "\", control
// characters dropped, characters Windows forbids in names replaced by "_", leading dots
// and blanks and trailing dots and blanks removed, a Windows device name ("CON", "nul.txt")
// prefixed with "_", cut to kMaxNameBytes bytes of UTF-8 keeping a short extension.
// Empty when nothing usable is left. The name is UTF-8; invalid bytes become "_".
std::string PlainFileName(std::string_view utf8Name);

// A file name extension (".png") for a MIME type; ".bin" when none is known.
std::string ExtensionFor(std::string_view mimeType);

// Names in use in one output folder, compared without regard to ASCII case (Windows
// folders ignore it).
class NameSet {
 public:
  void reserve(std::string_view name);
  bool taken(std::string_view name) const;
  // name when it is free, else name with "-2", "-3", ... before its extension; reserved.
  std::string claim(std::string_view name);

 private:
  std::set<std::string> m_names;
};

}  // namespace msgview
