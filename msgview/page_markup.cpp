#include "page_markup.h"

#include <optional>

#include "ascii.h"
#include "html_edit.h"
#include "html_tokens.h"

namespace msgview {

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
