#include "charset.h"

#include <glib.h>
#include <gmime/gmime.h>

#include <cerrno>
#include <cstdio>

namespace msgview {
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
  GIConv cd;
  explicit Iconv(const char* to, const char* from) : cd(g_iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) g_iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<GIConv>(-1); }
};

// Runs the whole input through cd; onBad is called at an input sequence that cannot be
// converted (invalid, incomplete or unmappable) and returns how many input bytes to skip.
template <typename OnBad>
std::string RunIconv(GIConv cd, std::string_view input, OnBad onBad) {
  std::string out;
  char buffer[4096];
  gchar* in = const_cast<gchar*>(input.data());
  gsize inLeft = input.size();
  while (true) {
    gchar* outPtr = buffer;
    gsize outLeft = sizeof buffer;
    const bool flushing = inLeft == 0;
    gsize rc = flushing ? g_iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                        : g_iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc != static_cast<gsize>(-1)) {
      if (flushing) break;
      continue;
    }
    if (err == E2BIG) continue;
    if (flushing) break;
    // EILSEQ or EINVAL: let the caller decide what stands for the sequence.
    size_t skip = onBad(std::string_view(in, inLeft), out);
    if (skip == 0 || skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    g_iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  }
  return out;
}

// gbkEuro: the byte 0x80, which GB18030 does not have, is the euro of code page 936.
std::string Decode(GIConv cd, std::string_view bytes, bool gbkEuro) {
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
