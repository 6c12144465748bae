#include "routes/static_files.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "gbk.h"
#include "routes/pages.h"

namespace examserver {

using exam::PercentDecode;

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::string ContentTypeFor(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript; charset=GBK";
  if (ext == ".htm" || ext == ".html") return kGbkHtml;
  if (ext == ".txt") return "text/plain; charset=GBK";
  return "application/octet-stream";
}

HttpReply NoSuchFile() { return {404, MessagePage("未找到", "没有这个文件。")}; }

}  // namespace

std::optional<std::filesystem::path> SafeStaticPath(const std::string& rawPath) {
  auto decoded = PercentDecode(rawPath, false);
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
  std::filesystem::path rel;
  for (const std::string& seg : Split(decoded->substr(1), '/')) {
    if (seg.empty() || seg[0] == '.' || seg.size() > 255) return std::nullopt;
    for (char c : seg) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
      if (!ok) return std::nullopt;
    }
    rel /= seg;
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

HttpReply StaticFile(const std::filesystem::path& dir, const std::string& rawPath) {
  auto rel = SafeStaticPath(rawPath);
  if (dir.empty() || !rel) return NoSuchFile();
  std::error_code ec;
  auto root = std::filesystem::canonical(dir, ec);
  if (ec) return NoSuchFile();
  auto full = std::filesystem::weakly_canonical(root / *rel, ec);
  std::string rootText = root.string() + "/";
  if (ec || full.string().rfind(rootText, 0) != 0 || !std::filesystem::is_regular_file(full, ec))
    return NoSuchFile();
  std::ifstream in(full, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  if (!in && !in.eof()) return {500, MessagePage("读取失败", "文件无法读取。")};
  return {200, data.str(), ContentTypeFor(full)};
}

}  // namespace examserver
