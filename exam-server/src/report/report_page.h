#pragma once
// The pieces every page and file of the export's reports is made of: the page head with its
// style, frames for markup shown as it looked, links, names of folders and files, and writing a
// file whole.
#include <cstddef>
#include <filesystem>
#include <string>

#include "admin/paper_check.h"
#include "store/store.h"

namespace examserver {

// The report's file names stay short: a question prefix comes before them.
inline constexpr size_t kFileNameLength = 80;

// A folder or file name from an identifier: path separators, dots in front and control
// characters cannot make it leave its folder.
std::string Segment(const std::string& s);
// Creates the folders above p; throws ImportError when the file cannot be written whole.
void WriteBytes(const std::filesystem::path& p, const std::string& bytes);
// A relative link: folders kept, every other byte but letters and digits escaped.
std::string Href(const std::string& relative);
// The kinds of answer a question takes, in words (单选、填空 ...).
std::string KindsZh(const PaperQuestion& q);
// The candidate's markup (or the paper's) in a frame of class cls, without scripts or access to
// the report.
std::string FrameOf(const std::string& htmlUtf8, const char* cls);
// Head of a report page; the title is markup already.
std::string PageStart(const std::string& title);
// The start of the files a question's answer leaves: q007-doc1207.
std::string QuestionFilePrefix(int number, const std::string& docNoUtf8);
// Where the candidate stands with the hand-in, in words; rr may be null (never logged in).
std::string HandInStatus(const RoomRow* rr);

}  // namespace examserver
