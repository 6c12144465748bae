#pragma once
// Real files for the converter's tests: a temporary folder tree, GBK text, CR LF lines.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace msgview::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::filesystem::path& root() const { return m_root; }

 private:
  std::filesystem::path m_root;
};

// Every entry below root, by relative path (UTF-8): file content, "<dir>" or "<link>".
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

// UTF-8 to GBK by glibc's iconv, independent of the converter's own conversion.
std::string Gbk(std::string_view utf8);

// The text written the way the client saves a question part: LF becomes CR LF.
void SaveWithCrLf(const std::filesystem::path& file, std::string_view bytes);

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

std::string Base64(std::string_view bytes);

// Occurrences of needle in hay.
size_t Count(std::string_view hay, std::string_view needle);

// The page text the converter writes when a question cannot be shown, as GBK bytes.
inline constexpr std::string_view kCannotShowGbk =
    "\xB1\xBE\xCC\xE2\xC4\xDA\xC8\xDD\xCE\xDE\xB7\xA8\xCF\xD4\xCA\xBE\xA3\xAC\xC7\xEB\xBE\xD9"
    "\xCA\xD6\xCA\xBE\xD2\xE2\xBC\xE0\xBF\xBC\xC0\xCF\xCA\xA6\xA1\xA3";

// A 1x1 PNG and a 1x1 GIF.
std::string PngBytes();
std::string GifBytes();

}  // namespace msgview::test
