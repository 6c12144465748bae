#include "charset.h"

#include <glib.h>
#include <gmime/gmime.h>

#include <cstdio>

#include "util/iconv_loop.h"

namespace msgview {

using exam::IconvRun;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsGbkFamily(const std::string& label) {
  static constexpr std::string_view names[] = {
      "",         "us-ascii",   "ascii",    "ansi_x3.4-1968", "iso646-us",   "gb2312",
      "gbk",      "x-gbk",      "cp936",    "ms936",          "windows-936", "euc-cn",
      "x-euc-cn", "gb_2312-80", "csgb2312", "chinese",        "gb18030"};
  for (std::string_view name : names) {
    if (label == name) return true;
  }
  return false;
}

struct Iconv {
  iconv_t cd;
  explicit Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// The whole input through cd; what stands for a sequence that cannot be converted
// (invalid, incomplete or unmappable) is the policy's, which returns how many bytes to skip.
template <typename OnBad>
std::string RunIconv(iconv_t cd, std::string_view input, OnBad onBad) {
  std::string out;
  IconvRun(cd, input, out, onBad);
  return out;
}

// gbkEuro: the byte 0x80, which GB18030 does not have, is the euro of code page 936.
std::string Decode(iconv_t cd, std::string_view bytes, bool gbkEuro) {
  return RunIconv(cd, bytes, [gbkEuro](std::string_view rest, std::string& out) {
    out.append(gbkEuro && rest[0] == '\x80' ? "\xE2\x82\xAC" : kReplacement);
    return size_t{1};
  });
}

}  // namespace

std::string CharsetLabel(std::string_view charset) {
  std::string label;
  for (char c : charset) {
    if (c == '"' || c == '\'' || c == ' ' || c == '\t') continue;
    label += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return label;
}

std::string DecodeToUtf8(std::string_view bytes, std::string_view charset, bool* known) {
  if (known) *known = true;
  const std::string label = CharsetLabel(charset);
  std::string from;
  if (IsGbkFamily(label)) {
    from = "GB18030";
  } else if (label == "utf-8" || label == "utf8") {
    from = "UTF-8";
  } else {
    g_mime_init();  // the charset alias table
    const char* name = g_mime_charset_iconv_name(label.c_str());
    from = name ? name : label;
  }
  std::string text;
  {
    Iconv probe("UTF-8", from.c_str());
    if (probe.ok()) {
      text = Decode(probe.cd, bytes, from == "GB18030");
    } else {
      if (known) *known = false;
      const bool utf8 = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
      Iconv fallback("UTF-8", utf8 ? "UTF-8" : "GB18030");
      text = Decode(fallback.cd, bytes, !utf8);
    }
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

namespace {

// UTF-8 to GBK, each character GBK lacks written by format (one %X or %u for its code).
std::string GbkWithEscapes(std::string_view utf8, const char* format) {
  Iconv cd("GBK", "UTF-8");
  if (!cd.ok()) return std::string(utf8);  // no GBK converter: nothing sensible is possible
  return RunIconv(cd.cd, utf8, [format](std::string_view rest, std::string& out) {
    gunichar c = g_utf8_get_char_validated(rest.data(), static_cast<gssize>(rest.size()));
    size_t length = 1;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      c = 0xFFFD;
    } else {
      length = static_cast<size_t>(g_utf8_next_char(rest.data()) - rest.data());
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, format, static_cast<unsigned>(c));
    out.append(escape);
    return length;
  });
}

}  // namespace

std::string GbkWithReferences(std::string_view utf8) { return GbkWithEscapes(utf8, "&#%u;"); }

std::string CssEscapesForGbk(std::string_view utf8) {
  return DecodeToUtf8(GbkWithEscapes(utf8, "\\%X "), "gbk");
}

}  // namespace msgview
