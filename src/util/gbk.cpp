#include "util/gbk.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "util/utf8.h"

#ifdef _WIN32
#include "util/win32.h"
#else
#include "util/iconv_loop.h"
#endif

namespace exam {

// Bytes that are not GBK become U+FFFD (one per byte that starts no valid character);
// characters that GBK lacks, unpaired surrogates included, become "?".

namespace {

constexpr char16_t kReplacement = 0xFFFD;

#ifdef _WIN32

std::u16string DecodeGbk(const Text& gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  size_t i = 0;
  while (i < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    const int len = (IsLeadByte(c) && i + 1 < gbk.size()) ? 2 : 1;
    wchar_t w[2];
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data() + i, len, w, 2);
    if (n == 1) {
      out += static_cast<char16_t>(w[0]);
      i += static_cast<size_t>(len);
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

Text EncodeGbk(const std::u16string& utf16) {
  Text out;
  out.reserve(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      // GBK has nothing outside the basic plane: a pair is one "?".
      if (u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
        ++i;
      out += '?';
      continue;
    }
    const wchar_t w = static_cast<wchar_t>(u);
    char buf[4];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &w, 1, buf, sizeof buf, nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault)
      out += '?';
    else
      out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

#else

// One converter per thread and direction; the loop resets it before each use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv: no ") + from + " -> " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t handle() const { return cd_; }

 private:
  iconv_t cd_;
};

Converter& GbkToUtf16() {
  thread_local Converter c("UTF-16LE", "GBK");
  return c;
}

Converter& Utf16ToGbk() {
  thread_local Converter c("GBK", "UTF-16LE");
  return c;
}

std::u16string DecodeGbk(const Text& gbk) {
  std::string bytes;
  bytes.reserve(gbk.size() * 2);
  IconvRun(GbkToUtf16().handle(), gbk, bytes, [](std::string_view, std::string& out) {
    out += '\xFD';
    out += '\xFF';     // U+FFFD, little-endian
    return size_t{1};  // only the offending byte: a following ASCII byte survives
  });
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                   (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  return out;
}

Text EncodeGbk(const std::u16string& utf16) {
  std::string le(utf16.size() * 2, '\0');
  for (size_t k = 0; k < utf16.size(); ++k) {
    le[2 * k] = static_cast<char>(utf16[k] & 0xFF);
    le[2 * k + 1] = static_cast<char>(utf16[k] >> 8);
  }
  Text out;
  out.reserve(utf16.size() * 2);
  IconvRun(Utf16ToGbk().handle(), le, out, [&utf16, &le](std::string_view rest, std::string& o) {
    o += '?';
    const size_t left = rest.size();
    const size_t unit = (le.size() - left) / 2;
    // A valid surrogate pair is one character that GBK lacks: one "?" for both units.
    if (left >= 4 && unit + 1 < utf16.size() && utf16[unit] >= 0xD800 && utf16[unit] <= 0xDBFF &&
        utf16[unit + 1] >= 0xDC00 && utf16[unit + 1] <= 0xDFFF)
      return size_t{4};
    return size_t{2};
  });
  return out;
}

#endif

// UTF-16 from UTF-8; malformed sequences become U+FFFD.
std::u16string Utf16FromUtf8(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (t & 0x3F);
    }
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsAscii(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

Text GbkFromUtf16(const std::u16string& utf16) { return EncodeGbk(utf16); }

std::u16string Utf16FromGbk(const Text& gbk) { return DecodeGbk(gbk); }

Text GbkFromUtf8(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  return EncodeGbk(Utf16FromUtf8(utf8));
}

std::string Utf8FromGbk(const Text& gbk) {
  if (IsAscii(gbk)) return gbk;
  return Utf8FromUtf16(DecodeGbk(gbk));
}

std::filesystem::path NativePath(const Text& gbkPath) {
#ifdef _WIN32
  const std::u16string u = DecodeGbk(gbkPath);
  return std::filesystem::path(std::wstring(u.begin(), u.end()));
#else
  return std::filesystem::path(Utf8FromGbk(gbkPath));
#endif
}

Text GbkPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring w = path.native();
  return EncodeGbk(std::u16string(w.begin(), w.end()));
#else
  return GbkFromUtf8(path.native());
#endif
}

}  // namespace exam
