#include "html_edit.h"

#include <gumbo.h>

#include <vector>

#include "ascii.h"
#include "charset.h"
#include "css_urls.h"
#include "html_allowlist.h"
#include "util/text.h"

namespace msgview {

using exam::HtmlEscape;

namespace {

// Text content as markup: quotes stand as they are outside attribute values.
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

}  // namespace msgview
