#include "file_names.h"

#include <glib.h>

#include "ascii.h"

namespace msgview {
namespace {

bool IsDeviceName(std::string_view name) {
  std::string stem = Lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::string_view devices[] = {"con",    "prn",    "aux",    "nul",
                                                 "clock$", "conin$", "conout$"};
  for (std::string_view d : devices) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// Length of the valid UTF-8 sequence at s, 0 when it is invalid.
size_t Utf8Length(std::string_view s) {
  gunichar c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  return static_cast<size_t>(g_utf8_next_char(s.data()) - s.data());
}

// The longest prefix of at most limit bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string PlainFileName(std::string_view utf8Name) {
  size_t sep = utf8Name.find_last_of("/\\");
  if (sep != std::string_view::npos) utf8Name.remove_prefix(sep + 1);

  std::string name;
  for (size_t i = 0; i < utf8Name.size();) {
    unsigned char c = static_cast<unsigned char>(utf8Name[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F) {
        name += std::string_view("<>:\"|?*").find(static_cast<char>(c)) == std::string_view::npos
                    ? static_cast<char>(c)
                    : '_';
      }
      ++i;
      continue;
    }
    size_t length = Utf8Length(utf8Name.substr(i));
    if (length == 0) {
      name += '_';
      ++i;
      continue;
    }
    gunichar u = g_utf8_get_char(utf8Name.data() + i);
    // C1 controls, bidirectional overrides and other format characters can disguise a name.
    bool control = (u >= 0x80 && u <= 0x9F) || g_unichar_type(u) == G_UNICODE_FORMAT ||
                   g_unichar_type(u) == G_UNICODE_LINE_SEPARATOR ||
                   g_unichar_type(u) == G_UNICODE_PARAGRAPH_SEPARATOR;
    if (!control) name.append(utf8Name.substr(i, length));
    i += length;
  }

  size_t begin = name.find_first_not_of(". ");
  if (begin == std::string::npos) return {};
  name.erase(0, begin);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (IsDeviceName(name)) name.insert(0, "_");

  if (name.size() > kMaxNameBytes) {
    auto [stem, extension] = SplitExtension(name);
    if (extension.size() > 16) {
      stem = name;
      extension = {};
    }
    std::string cut(CutUtf8(stem, kMaxNameBytes - extension.size()));
    while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.pop_back();
    name = cut + std::string(extension);
  }
  return name;
}

std::string ExtensionFor(std::string_view mimeType) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"image/png", ".png"},          {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},          {"image/pjpeg", ".jpg"},
      {"image/gif", ".gif"},          {"image/bmp", ".bmp"},
      {"image/webp", ".webp"},        {"image/svg+xml", ".svg"},
      {"text/plain", ".txt"},         {"text/html", ".html"},
      {"text/css", ".css"},           {"application/pdf", ".pdf"},
      {"application/zip", ".zip"},    {"audio/mpeg", ".mp3"},
      {"audio/wav", ".wav"},          {"audio/x-wav", ".wav"},
      {"video/mp4", ".mp4"},          {"message/rfc822", ".eml"},
      {"application/msword", ".doc"}, {"application/vnd.ms-excel", ".xls"}};
  const std::string lower = Lower(mimeType);
  for (auto [type, extension] : table) {
    if (lower == type) return std::string(extension);
  }
  return ".bin";
}

void NameSet::reserve(std::string_view name) { m_names.insert(Lower(name)); }

bool NameSet::taken(std::string_view name) const { return m_names.count(Lower(name)) != 0; }

std::string NameSet::claim(std::string_view name) {
  std::string candidate(name);
  auto [stem, extension] = SplitExtension(name);
  for (int n = 2; taken(candidate); ++n) {
    candidate = std::string(stem) + "-" + std::to_string(n) + std::string(extension);
  }
  reserve(candidate);
  return candidate;
}

}  // namespace msgview
