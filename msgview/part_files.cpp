#include "part_files.h"

#include "safe_write.h"
#include "util/percent.h"

namespace msgview {

using exam::PercentEncode;

PartFiles::PartFiles(const std::filesystem::path& folder, const std::vector<std::string>& reserved,
                     std::ostream& log, size_t maxFiles)
    : m_folder(folder), m_log(log), m_maxFiles(maxFiles) {
  for (const std::string& name : reserved) m_names.reserve(name);
}

const PartFile& PartFiles::write(size_t index, const MessagePart& part) {
  auto [it, first] = m_files.try_emplace(index);
  PartFile& file = it->second;
  if (!first) return file;
  std::string name = PlainFileName(part.fileName);
  if (name.empty()) name = "part" + std::to_string(index + 1) + ExtensionFor(part.mimeType);
  if (m_written >= m_maxFiles) {
    if (m_leftOut++ == 0)
      m_log << "msgview: more than " << m_maxFiles << " parts; the rest are not written\n";
    file.leftOut = true;
    file.name = name;
    return file;
  }
  const std::string bytes = ContentBytes(part.object);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string candidate = m_names.claim(name);
    std::string error;
    NewFile outcome = WriteNewFile(m_folder / Utf8Path(candidate), bytes, error);
    if (outcome == NewFile::Exists) continue;
    if (outcome == NewFile::Failed) {
      m_log << "msgview: cannot write " << PathText(m_folder / Utf8Path(candidate)) << ": " << error
            << "\n";
      break;
    }
    file.written = true;
    ++m_written;
    file.name = candidate;
    // A file name as a relative URL: names with "#", "%" or blanks still resolve.
    file.href = PercentEncode(candidate, "-._~");
    file.size = bytes.size();
    return file;
  }
  m_complete = false;
  file.name = name;
  return file;
}

}  // namespace msgview
