#include "html_edit.h"

#include <gumbo.h>

#include <cstdlib>
#include <vector>

#include "ascii.h"
#include "charset.h"
#include "util/text.h"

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

bool IsUrlAttribute(const std::string& name) {
  static constexpr std::string_view names[] = {
      "src",      "href",   "background", "poster",     "data",     "lowsrc", "dynsrc",
      "longdesc", "action", "formaction", "xlink:href", "codebase", "cite"};
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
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

// A URL the page may keep: a reference to a part, a relative reference, or one of the
// schemes that fetch or link and run nothing.
bool IsHarmlessUrl(std::string_view value, bool picture) {
  std::string compact;
  for (char c : value) {
    if (static_cast<unsigned char>(c) > ' ') compact += c;  // browsers skip blanks and controls
  }
  compact = Lower(compact);
  const size_t colon = compact.find(':');
  const size_t stop = compact.find_first_of("/?#");
  if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return true;
  const std::string scheme = compact.substr(0, colon);
  if (scheme == "http" || scheme == "https" || scheme == "cid" || scheme == "mailto" ||
      scheme == "ftp")
    return true;
  // Inline pictures only: a data: document or script would run.
  return picture &&
         (compact.starts_with("data:image/png") || compact.starts_with("data:image/gif") ||
          compact.starts_with("data:image/jpeg") || compact.starts_with("data:image/webp") ||
          compact.starts_with("data:image/bmp"));
}

// Elements that go with everything inside them: they run script or plug-ins, hold
// another document, or switch the parser into a mode (foreign content, raw text) where the
// same bytes mean different markup to another parser.
bool IsDroppedWithContent(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_MENUITEM:
      return true;
    default:
      return false;
  }
}

// Elements written out (with the attributes that pass); any other element is left out
// and its content kept.
bool IsKeptElement(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_P:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_A:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_ACRONYM:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RTC:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_SPACER:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_BLINK:
    case GUMBO_TAG_BASEFONT:
      return true;
    default:
      return false;
  }
}

bool IsVoidElement(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_SPACER:
      return true;
    default:
      return false;
  }
}

// Attribute names that pass: plain names, no event handler, nothing that sends a form,
// holds a document or names a namespace.
bool IsKeptAttributeName(const std::string& name) {
  if (name.empty() || name.starts_with("on") || name.starts_with("xmlns")) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  static constexpr std::string_view refused[] = {"srcdoc",    "action",     "formaction", "srcset",
                                                 "ping",      "http-equiv", "is",         "form",
                                                 "autofocus", "popover",    "imagesrcset"};
  for (std::string_view r : refused) {
    if (name == r) return false;
  }
  return true;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Writes the parsed page again from what passes, every text escaped and every attribute
// value quoted: what a browser reads back is the cleaned tree and nothing more, however
// the input was meant to be read.
class Cleaner {
 public:
  explicit Cleaner(const ReferenceResolver& resolve) : m_resolve(resolve) {}

  std::string document(const GumboNode* document) {
    const GumboNode* root = nullptr;
    for (unsigned i = 0; i < document->v.document.children.length; ++i) {
      const auto* n = static_cast<const GumboNode*>(document->v.document.children.data[i]);
      if (n->type == GUMBO_NODE_ELEMENT) root = n;
    }
    std::string head, body, htmlAttributes, bodyAttributes;
    if (root) {
      htmlAttributes = attributes(&root->v.element);
      for (unsigned i = 0; i < root->v.element.children.length; ++i) {
        const auto* n = static_cast<const GumboNode*>(root->v.element.children.data[i]);
        if (n->type != GUMBO_NODE_ELEMENT) continue;
        if (n->v.element.tag == GUMBO_TAG_HEAD) {
          m_out = &head;
          children(n);
        } else if (n->v.element.tag == GUMBO_TAG_BODY) {
          bodyAttributes = attributes(&n->v.element);
          m_out = &body;
          children(n);
        }
      }
    }
    // A base URL would send the references to the written files elsewhere.
    if (m_rewrote) {
      for (auto it = m_bases.rbegin(); it != m_bases.rend(); ++it)
        it->first->erase(it->second.first, it->second.second);
    }
    return "<!DOCTYPE html>\r\n<html" + htmlAttributes + "><head>" + head + "</head>\r\n<body" +
           bodyAttributes + ">" + body + "</body></html>";
  }

 private:
  std::optional<std::string> resolve(std::string_view url) {
    std::optional<std::string> target = m_resolve(url);
    m_rewrote = m_rewrote || target.has_value();
    return target;
  }

  void children(const GumboNode* node) {
    const GumboVector& list = node->v.element.children;
    for (unsigned i = 0; i < list.length; ++i)
      this->node(static_cast<const GumboNode*>(list.data[i]));
  }

  void node(const GumboNode* n) {
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
        *m_out += EscapeText(n->v.text.text);
        return;
      case GUMBO_NODE_ELEMENT:
        element(n);
        return;
      default:  // comments, CDATA (foreign content only), templates
        return;
    }
  }

  void element(const GumboNode* n) {
    const GumboElement& e = n->v.element;
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML || IsDroppedWithContent(e.tag)) return;
    if (!IsKeptElement(e.tag)) {
      children(n);
      return;
    }
    if (e.tag == GUMBO_TAG_META && !IsKeptMeta(e)) return;
    if (e.tag == GUMBO_TAG_LINK && !IsStyleSheetLink(e)) return;
    const std::string name = gumbo_normalized_tagname(e.tag);
    if (e.tag == GUMBO_TAG_STYLE) {
      std::string css;
      for (unsigned i = 0; i < e.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(e.children.data[i]);
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE) css += c->v.text.text;
      }
      // Raw text: nothing in it may end the element early for the browser.
      if (FindNoCase(css, "</style", 0) != std::string::npos) return;
      *m_out += "<style" + attributes(&e) + ">" +
                CssEscapesForGbk(RewriteCssUrls(css, m_resolveFn)) + "</style>";
      return;
    }
    const size_t at = m_out->size();
    *m_out += "<" + name + attributes(&e) + ">";
    if (e.tag == GUMBO_TAG_BASE) m_bases.push_back({m_out, {at, m_out->size() - at}});
    if (IsVoidElement(e.tag)) return;
    const size_t contentAt = m_out->size();
    children(n);
    // The parser drops a newline that follows these start tags: keep the text's own.
    if ((e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_TEXTAREA) && m_out->size() > contentAt &&
        (*m_out)[contentAt] == '\n')
      m_out->insert(contentAt, "\n");
    *m_out += "</" + name + ">";
  }

  static bool IsKeptMeta(const GumboElement& e) {
    // Only descriptive metas: a character set (the page gets its own), a refresh or a
    // policy of the page's own have no place here.
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      const std::string name = Lower(a->name);
      if (name == "charset" || name == "http-equiv") return false;
    }
    return true;
  }

  static bool IsStyleSheetLink(const GumboElement& e) {
    const GumboAttribute* rel = gumbo_get_attribute(&e.attributes, "rel");
    return rel && Lower(Trim(rel->value)) == "stylesheet";
  }

  std::string attributes(const GumboElement* e) {
    std::string out;
    for (unsigned i = 0; i < e->attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e->attributes.data[i]);
      if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const std::string name = Lower(a->name);
      if (!IsKeptAttributeName(name)) continue;
      std::string value = a->value;
      if (IsUrlAttribute(name)) {
        if (std::optional<std::string> target = resolve(Trim(value))) {
          value = *target;
        } else if (!IsHarmlessUrl(value, name == "src" && e->tag == GUMBO_TAG_IMG)) {
          continue;
        }
      } else if (name == "style") {
        value = RewriteCssUrls(value, m_resolveFn);
      }
      out += " " + name + "=\"" + HtmlEscape(value) + "\"";
    }
    return out;
  }

  const ReferenceResolver& m_resolve;
  ReferenceResolver m_resolveFn = [this](std::string_view url) { return resolve(url); };
  std::string* m_out = nullptr;
  bool m_rewrote = false;
  std::vector<std::pair<std::string*, std::pair<size_t, size_t>>> m_bases;
};

}  // namespace

std::string EditHtml(std::string_view html, const ReferenceResolver& resolveReference) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  Cleaner cleaner(resolveReference);
  std::string page = cleaner.document(output->document);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return page;
}

std::string InsertPageMetas(std::string_view html) {
  Tokenizer tokens(html);
  Token t;
  size_t afterDoctype = 0;
  bool leading = true;
  std::optional<size_t> htmlEnd;
  while (tokens.next(t)) {
    if (t.kind == Kind::StartTag && t.name == "head") {
      return std::string(html.substr(0, t.end)) + PageMetas() + std::string(html.substr(t.end));
    }
    if (t.kind == Kind::StartTag && t.name == "html" && !htmlEnd) htmlEnd = t.end;
    if (leading && t.kind == Kind::Declaration) afterDoctype = t.end;
    if (t.kind != Kind::Declaration &&
        !(t.kind == Kind::Text && Trim(html.substr(t.begin, t.end - t.begin)).empty()))
      leading = false;
  }
  if (htmlEnd) {
    return std::string(html.substr(0, *htmlEnd)) + "<head>" + PageMetas() + "</head>" +
           std::string(html.substr(*htmlEnd));
  }
  return std::string(html.substr(0, afterDoctype)) + PageMetas() +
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

}  // namespace msgview
