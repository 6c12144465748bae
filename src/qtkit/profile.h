#pragma once
// Profile (INI) files the way the Windows profile functions treat them: sections and keys
// compared without regard to ASCII case, values taken byte for byte (GBK).
#include <stdexcept>

#include "util/text.h"

namespace exam {

class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key's value, or def when the file, the section or the key is missing or unreadable.
Text ReadProfileString(const Text& iniPath, const Text& section, const Text& key, const Text& def);
// Stores the value under the key, keeping every other entry and comment of the file; creates
// the file and the section when missing. The file is replaced atomically. Throws ProfileError.
void WriteProfileString(const Text& iniPath, const Text& section, const Text& key,
                        const Text& value);

}  // namespace exam
