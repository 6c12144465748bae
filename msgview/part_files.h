#pragma once
// The message's parts as files beside the page: each written once, under a name of its
// own in the page's folder.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "file_names.h"
#include "mime_walk.h"

namespace msgview {

// What became of one part.
struct PartFile {
  bool written = false;
  std::string name;  // UTF-8; when not written, the name it was to have
  std::string href;  // the name as a relative URL
  size_t size = 0;
  bool leftOut = false;  // not written: past the number of files one page may have
};

class PartFiles {
 public:
  // A message of thousands of parts would fill the folder: the page keeps the first ones.
  static constexpr size_t kMaxFiles = 200;
  // Names in reserved are left alone (the message file, the page).
  PartFiles(const std::filesystem::path& folder, const std::vector<std::string>& reserved,
            std::ostream& log, size_t maxFiles = kMaxFiles);

  // The part's file, written on the first call; index is the part's place in the message
  // and names a part the message leaves unnamed ("part3.gif"). A part that could not be
  // written is not tried again.
  const PartFile& write(size_t index, const MessagePart& part);
  // Whether every part asked for was written (or left out on purpose, past the limit).
  bool complete() const { return m_complete; }
  // How many parts were left out past the limit.
  size_t leftOut() const { return m_leftOut; }

 private:
  std::filesystem::path m_folder;
  std::ostream& m_log;
  NameSet m_names;
  std::map<size_t, PartFile> m_files;
  bool m_complete = true;
  size_t m_maxFiles;
  size_t m_written = 0, m_leftOut = 0;
};

}  // namespace msgview
