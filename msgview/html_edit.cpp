#include "html_edit.h"

#include <glib.h>

#include <cstdlib>
#include <vector>

#include "ascii.h"
#include "charset.h"

namespace msgview {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsSpace(s.front()) || static_cast<unsigned char>(s.front()) < 0x20))
    s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || static_cast<unsigned char>(s.back()) < 0x20))
    s.remove_suffix(1);
  return s;
}

// Case-insensitive search for an ASCII needle.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size()) {
      char a = hay[i + k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

struct Attribute {
  std::string name;  // lower case
  std::string_view nameText;
  std::string_view raw;  // the value as written, entities not decoded
  char quote = 0;
  bool hasValue = false;
};

enum class Kind { Text, Comment, Declaration, StartTag, EndTag, RawText };

struct Token {
  Kind kind = Kind::Text;
  size_t begin = 0;
  size_t end = 0;
  std::string name;  // tags: lower case
  std::string_view nameText;
  bool selfClosing = false;
  std::vector<Attribute> attributes;
};

// Just enough of the HTML tokenizer to find tags, their attributes, comments and the
// raw text of elements whose content is not markup.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : m_html(html) {}

  bool next(Token& t) {
    t = Token{};
    if (!m_rawEnd.empty()) {
      std::string element = m_rawEnd;
      m_rawEnd.clear();
      size_t end = FindRawEnd(element);
      if (end > m_pos) {
        t.kind = Kind::RawText;
        t.begin = m_pos;
        t.end = m_pos = end;
        return true;
      }
    }
    if (m_pos >= m_html.size()) return false;
    t.begin = m_pos;
    const size_t n = m_html.size();
    if (m_html[m_pos] == '<' && m_pos + 1 < n) {
      char c = m_html[m_pos + 1];
      if (m_html.substr(m_pos, 4) == "<!--") {
        size_t close = m_html.find("-->", m_pos + 4);
        t.kind = Kind::Comment;
        t.end = m_pos = close == std::string_view::npos ? n : close + 3;
        return true;
      }
      if (c == '!' || c == '?') {
        size_t close = m_html.find('>', m_pos);
        t.kind = Kind::Declaration;
        t.end = m_pos = close == std::string_view::npos ? n : close + 1;
        return true;
      }
      if (c == '/' && m_pos + 2 < n && IsLetter(m_html[m_pos + 2])) {
        t.kind = Kind::EndTag;
        const size_t i = ReadTagName(t, m_pos + 2);
        size_t close = m_html.find('>', i);
        t.end = m_pos = close == std::string_view::npos ? n : close + 1;
        return true;
      }
      if (IsLetter(c)) {
        ParseStartTag(t);
        return true;
      }
    }
    // Text up to the next "<" (a "<" that opens nothing is text too).
    size_t next = m_html.find('<', m_pos + 1);
    t.kind = Kind::Text;
    t.end = m_pos = next == std::string_view::npos ? n : next;
    return true;
  }

 private:
  size_t FindRawEnd(const std::string& element) const {
    const std::string close = "</" + element;
    for (size_t at = m_pos;; ++at) {
      at = FindNoCase(m_html, close, at);
      if (at == std::string_view::npos) return m_html.size();
      size_t after = at + close.size();
      if (after >= m_html.size() || IsSpace(m_html[after]) || m_html[after] == '/' ||
          m_html[after] == '>')
        return at;
    }
  }

  // The tag name from start on, as written and lower-cased; returns the offset after it.
  size_t ReadTagName(Token& t, size_t start) const {
    size_t i = start;
    while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>') ++i;
    t.nameText = m_html.substr(start, i - start);
    t.name = Lower(t.nameText);
    return i;
  }

  void ParseStartTag(Token& t) {
    const size_t n = m_html.size();
    t.kind = Kind::StartTag;
    size_t i = ReadTagName(t, m_pos + 1);
    t.end = n;
    while (i < n) {
      if (IsSpace(m_html[i])) {
        ++i;
        continue;
      }
      if (m_html[i] == '>') {
        t.end = i + 1;
        break;
      }
      if (m_html[i] == '/') {
        if (i + 1 < n && m_html[i + 1] == '>') {
          t.selfClosing = true;
          t.end = i + 2;
          break;
        }
        ++i;
        continue;
      }
      Attribute a;
      size_t nameStart = i;
      ++i;  // a first "=" belongs to the name
      while (i < n && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>' &&
             m_html[i] != '=')
        ++i;
      a.nameText = m_html.substr(nameStart, i - nameStart);
      a.name = Lower(a.nameText);
      size_t j = i;
      while (j < n && IsSpace(m_html[j])) ++j;
      if (j < n && m_html[j] == '=') {
        ++j;
        while (j < n && IsSpace(m_html[j])) ++j;
        a.hasValue = true;
        if (j < n && (m_html[j] == '"' || m_html[j] == '\'')) {
          a.quote = m_html[j];
          size_t close = m_html.find(a.quote, j + 1);
          if (close == std::string_view::npos) close = n;
          a.raw = m_html.substr(j + 1, close - j - 1);
          i = close == n ? n : close + 1;
        } else {
          size_t valueStart = j;
          while (j < n && !IsSpace(m_html[j]) && m_html[j] != '>') ++j;
          a.raw = m_html.substr(valueStart, j - valueStart);
          i = j;
        }
      }
      t.attributes.push_back(a);
    }
    m_pos = t.end;
    static constexpr std::string_view rawElements[] = {"script", "style",  "textarea", "title",
                                                       "xmp",    "iframe", "noembed",  "noframes"};
    for (std::string_view e : rawElements) {
      if (t.name == e) m_rawEnd = t.name;
    }
  }

  std::string_view m_html;
  size_t m_pos = 0;
  std::string m_rawEnd;
};

void AppendUtf8(std::string& out, gunichar c) {
  char buffer[8];
  int n = g_unichar_to_utf8(c, buffer);
  out.append(buffer, static_cast<size_t>(n));
}

// The entities that matter in a URL; others are left as written.
std::string DecodeEntities(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (digits.empty() || *end != '\0' || value == 0 || value > 0x10FFFF ||
          (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
      AppendUtf8(out, static_cast<gunichar>(value));
    } else {
      out.append(s.substr(i, semi - i + 1));
    }
    i = semi + 1;
  }
  return out;
}

bool IsUrlAttribute(const std::string& name) {
  static constexpr std::string_view names[] = {
      "src",      "href",   "background", "poster",     "data",     "lowsrc", "dynsrc",
      "longdesc", "action", "formaction", "xlink:href", "codebase", "cite"};
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

bool IsScriptUrl(std::string_view value) {
  std::string compact;
  for (char c : value) {
    if (static_cast<unsigned char>(c) > ' ') compact += c;  // browsers skip blanks and controls
  }
  compact = Lower(compact);
  return compact.starts_with("javascript:") || compact.starts_with("vbscript:") ||
         compact.starts_with("livescript:");
}

std::string RewriteCssUrls(std::string_view css, const ReferenceResolver& resolve) {
  std::string out;
  size_t copied = 0;
  for (size_t at = FindNoCase(css, "url(", 0); at != std::string_view::npos;
       at = FindNoCase(css, "url(", at + 4)) {
    size_t i = at + 4;
    while (i < css.size() && IsSpace(css[i])) ++i;
    size_t valueStart = i;
    size_t valueEnd;
    size_t close;
    if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
      char quote = css[i];
      valueStart = i + 1;
      valueEnd = css.find(quote, valueStart);
      if (valueEnd == std::string_view::npos) break;
      close = css.find(')', valueEnd);
    } else {
      close = css.find(')', i);
      valueEnd = close;
    }
    if (close == std::string_view::npos) break;
    std::optional<std::string> target =
        resolve(Trim(css.substr(valueStart, valueEnd - valueStart)));
    if (!target) continue;
    out.append(css.substr(copied, at - copied));
    out += "url(" + *target + ")";  // the target is percent-encoded: no quote or bracket
    copied = close + 1;
    at = close + 1 - 4;
  }
  out.append(css.substr(copied));
  return out;
}

bool DeclaresCharset(const Token& t) {
  for (const Attribute& a : t.attributes) {
    if (a.name == "charset") return true;
    if (a.name == "http-equiv" && Lower(Trim(DecodeEntities(a.raw))) == "content-type") return true;
  }
  return false;
}

std::string EditTag(std::string_view source, const Token& t, const ReferenceResolver& resolve) {
  bool changed = false;
  std::string out = "<" + std::string(t.nameText);
  for (const Attribute& a : t.attributes) {
    if (a.name.starts_with("on")) {  // event handlers run script
      changed = true;
      continue;
    }
    std::optional<std::string> value;
    if (a.hasValue && IsUrlAttribute(a.name)) {
      std::string decoded = DecodeEntities(a.raw);
      if (IsScriptUrl(decoded)) {
        changed = true;
        continue;
      }
      value = resolve(Trim(decoded));
    } else if (a.hasValue && a.name == "style" &&
               FindNoCase(a.raw, "url(", 0) != std::string::npos) {
      std::string decoded = DecodeEntities(a.raw);
      std::string rewritten = RewriteCssUrls(decoded, resolve);
      if (rewritten != decoded) value = rewritten;
    }
    out += ' ';
    out += a.nameText;
    if (value) {
      changed = true;
      out += "=\"" + EscapeHtml(*value) + "\"";
    } else if (a.hasValue) {
      out += '=';
      if (a.quote) out += a.quote;
      out += a.raw;
      if (a.quote) out += a.quote;
    }
  }
  if (!changed) return std::string(source);
  out += t.selfClosing ? " />" : ">";
  return out;
}

}  // namespace

std::string EditHtml(std::string_view html, const ReferenceResolver& resolveReference) {
  std::string out;
  out.reserve(html.size());
  Tokenizer tokens(html);
  Token t;
  bool inScript = false;
  bool inStyle = false;
  bool rewrote = false;
  ReferenceResolver resolve = [&](std::string_view url) {
    std::optional<std::string> target = resolveReference(url);
    rewrote = rewrote || target.has_value();
    return target;
  };
  std::vector<std::pair<size_t, size_t>> bases;  // where <base> tags went in out
  while (tokens.next(t)) {
    std::string_view source = html.substr(t.begin, t.end - t.begin);
    switch (t.kind) {
      case Kind::StartTag:
        inStyle = t.name == "style";
        if (t.name == "script") {
          inScript = true;
          break;
        }
        if (t.name == "meta" && DeclaresCharset(t)) break;
        {
          const size_t at = out.size();
          out += EditTag(source, t, resolve);
          if (t.name == "base") bases.emplace_back(at, out.size() - at);
        }
        break;
      case Kind::RawText:
        if (inScript) break;
        out += inStyle ? CssEscapesForGbk(RewriteCssUrls(source, resolve)) : std::string(source);
        break;
      case Kind::EndTag:
        inStyle = false;
        if (t.name == "script") {
          inScript = false;
          break;
        }
        out += source;
        break;
      default:
        out += source;
        break;
    }
  }
  // A base URL would send the references to the written files elsewhere.
  if (rewrote) {
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) out.erase(it->first, it->second);
  }
  return out;
}

std::string InsertCharsetMeta(std::string_view html) {
  Tokenizer tokens(html);
  Token t;
  size_t afterDoctype = 0;
  bool leading = true;
  std::optional<size_t> htmlEnd;
  while (tokens.next(t)) {
    if (t.kind == Kind::StartTag && t.name == "head") {
      return std::string(html.substr(0, t.end)) + std::string(kCharsetMeta) +
             std::string(html.substr(t.end));
    }
    if (t.kind == Kind::StartTag && t.name == "html" && !htmlEnd) htmlEnd = t.end;
    if (leading && t.kind == Kind::Declaration) afterDoctype = t.end;
    if (t.kind != Kind::Declaration &&
        !(t.kind == Kind::Text && Trim(html.substr(t.begin, t.end - t.begin)).empty()))
      leading = false;
  }
  if (htmlEnd) {
    return std::string(html.substr(0, *htmlEnd)) + "<head>" + std::string(kCharsetMeta) +
           "</head>" + std::string(html.substr(*htmlEnd));
  }
  return std::string(html.substr(0, afterDoctype)) + std::string(kCharsetMeta) +
         std::string(html.substr(afterDoctype));
}

std::string InsertAtBodyEnd(std::string_view html, std::string_view block) {
  Tokenizer tokens(html);
  Token t;
  std::optional<size_t> bodyEnd, htmlEnd;
  while (tokens.next(t)) {
    if (t.kind == Kind::EndTag && t.name == "body") bodyEnd = t.begin;
    if (t.kind == Kind::EndTag && t.name == "html") htmlEnd = t.begin;
  }
  size_t at = bodyEnd ? *bodyEnd : htmlEnd ? *htmlEnd : html.size();
  return std::string(html.substr(0, at)) + std::string(block) + std::string(html.substr(at));
}

std::string SniffMetaCharset(std::string_view html) {
  Tokenizer tokens(html);
  Token t;
  while (tokens.next(t)) {
    if (t.kind != Kind::StartTag || t.name != "meta") continue;
    bool contentType = false;
    std::string content;
    for (const Attribute& a : t.attributes) {
      if (a.name == "charset" && a.hasValue) return std::string(Trim(a.raw));
      if (a.name == "http-equiv") contentType = Lower(Trim(a.raw)) == "content-type";
      if (a.name == "content") content = std::string(a.raw);
    }
    if (!contentType) continue;
    size_t at = FindNoCase(content, "charset=", 0);
    if (at == std::string::npos) continue;
    std::string_view value = std::string_view(content).substr(at + 8);
    size_t end = value.find_first_of("; \t\"'");
    return std::string(Trim(value.substr(0, end)));
  }
  return {};
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::string PercentEncodeName(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsLetter(ch) || (c >= '0' && c <= '9') || ch == '-' || ch == '.' || ch == '_' ||
        ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace msgview
