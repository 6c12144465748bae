#include "gbk.h"

#include <stdexcept>

#include "util/gbk.h"
#include "util/iconv_loop.h"

namespace examserver {

using exam::IconvRun;
using exam::kIconvStop;

namespace {

struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Iconv() { iconv_close(cd); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
};

// Converts in; nullopt on an undecodable input byte or a character the target lacks.
std::optional<std::string> Convert(const char* to, const char* from, const std::string& in) {
  Iconv conv(to, from);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 16);
  size_t irreversible = 0;
  const bool whole = IconvRun(
      conv.cd, in, out, [](std::string_view, std::string&) { return kIconvStop; }, &irreversible);
  // glibc counts irreversible conversions; for a GBK target that is a lost character.
  if (!whole || (irreversible > 0 && std::string(to) == "GBK")) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> Utf8FromGbkStrict(const std::string& gbk) {
  return Convert("UTF-8", "GBK", gbk);
}

std::optional<std::string> GbkFromUtf8Strict(const std::string& utf8) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  return Convert("GBK", "UTF-8", utf8);
}

std::string Utf8FromGbkLossy(const std::string& gbk) { return exam::Utf8FromGbk(gbk); }

std::string GbkFromUtf8Lossy(const std::string& utf8) { return exam::GbkFromUtf8(utf8); }

bool IsValidUtf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else
      return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace examserver
