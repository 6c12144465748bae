#include "qtkit/profile.h"

// Byte mode only: no code-page converter is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <string>

#include "util/gbk.h"
#include "util/textfile.h"

namespace exam {

namespace {

// Byte mode: no conversion, so GBK values pass untouched; duplicate keys kept as they stand.
void Prepare(CSimpleIniA& ini) {
  ini.SetUnicode(false);
  ini.SetMultiKey(true);
  ini.SetMultiLine(false);
}

// Like the profile functions, a value enclosed in one pair of matching quotes loses them.
Text Unquoted(const Text& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

Text ReadProfileString(const Text& iniPath, const Text& section, const Text& key, const Text& def) {
  if (!FileExists(iniPath)) return def;
  Text content;
  try {
    content = LoadTextFile(iniPath);
  } catch (const FileError&) {
    return def;
  }
  CSimpleIniA ini;
  Prepare(ini);
  if (ini.LoadData(content.data(), content.size()) < 0) return def;
  const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return value ? Unquoted(value) : def;
}

void WriteProfileString(const Text& iniPath, const Text& section, const Text& key,
                        const Text& value) {
  CSimpleIniA ini;
  Prepare(ini);
  if (FileExists(iniPath)) {
    Text content;
    try {
      content = LoadTextFile(iniPath);
    } catch (const FileError& e) {
      throw ProfileError(e.what());
    }
    if (ini.LoadData(content.data(), content.size()) < 0)
      throw ProfileError("cannot read " + iniPath);
  }
  // A line break inside the value would split it into a further entry.
  if (value.find_first_of("\r\n") != Text::npos || key.find_first_of("\r\n=") != Text::npos)
    throw ProfileError("invalid profile entry for " + iniPath);
  if (ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true) < 0)
    throw ProfileError("cannot store " + key + " in " + iniPath);
  std::string out;
  if (ini.Save(out, false) < 0) throw ProfileError("cannot write " + iniPath);
  try {
    SaveTextFile(iniPath, out);
  } catch (const FileError& e) {
    throw ProfileError(e.what());
  }
}

}  // namespace exam
