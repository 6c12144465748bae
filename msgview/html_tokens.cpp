#include "html_tokens.h"

#include "ascii.h"

namespace msgview {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool Tokenizer::next(Token& t) {
  t = Token{};
  if (!m_rawEnd.empty()) {
    std::string element = m_rawEnd;
    m_rawEnd.clear();
    size_t end = findRawEnd(element);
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
      const size_t i = readTagName(t, m_pos + 2);
      size_t close = m_html.find('>', i);
      t.end = m_pos = close == std::string_view::npos ? n : close + 1;
      return true;
    }
    if (IsLetter(c)) {
      parseStartTag(t);
      return true;
    }
  }
  // Text up to the next "<" (a "<" that opens nothing is text too).
  size_t next = m_html.find('<', m_pos + 1);
  t.kind = Kind::Text;
  t.end = m_pos = next == std::string_view::npos ? n : next;
  return true;
}

size_t Tokenizer::findRawEnd(const std::string& element) const {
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
size_t Tokenizer::readTagName(Token& t, size_t start) const {
  size_t i = start;
  while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>') ++i;
  t.nameText = m_html.substr(start, i - start);
  t.name = Lower(t.nameText);
  return i;
}

void Tokenizer::parseStartTag(Token& t) {
  const size_t n = m_html.size();
  t.kind = Kind::StartTag;
  size_t i = readTagName(t, m_pos + 1);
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
    while (i < n && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>' && m_html[i] != '=')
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

}  // namespace msgview
