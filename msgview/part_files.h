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
};

class PartFiles {
 public:
  // Names in reserved are left alone (the message file, the page).
  PartFiles(const std::filesystem::path& folder, const std::vector<std::string>& reserved,
            std::ostream& log);

  // The part's file, written on the first call; index is the part's place in the message
  // and names a part the message leaves unnamed ("part3.gif"). A part that could not be
  // written is not tried again.
  const PartFile& write(size_t index, const MessagePart& part);
  // Whether every part asked for was written.
  bool complete() const { return m_complete; }

 private:
  std::filesystem::path m_folder;
  std::ostream& m_log;
  NameSet m_names;
  std::map<size_t, PartFile> m_files;
  bool m_complete = true;
};

}  // namespace msgview
