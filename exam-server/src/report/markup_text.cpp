#include "report/markup_text.h"

#include <cctype>
#include <cstdlib>

#include "report/export_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace examserver {

using exam::AppendUtf8;
using exam::AsciiLower;

std::string Squeeze(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r') {
      blank = true;
    } else if (c == '\n') {
      if (!out.empty() && out.back() != '\n') out += '\n';
      blank = false;
    } else {
      if (blank && !out.empty() && out.back() != '\n') out += ' ';
      blank = false;
      out += c;
    }
  }
  return Trim(out, kBlanks);
}

std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    static const std::map<std::string, std::string> named = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    long code = -1;
    if (auto it = named.find(name); it != named.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    if (name.size() > 1 && name[0] == '#') {
      char* end = nullptr;
      code = (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, &end, 16)
                                                : std::strtol(name.c_str() + 1, &end, 10);
      if (!end || *end || code <= 0 || code > 0x10FFFF) code = -1;
    }
    if (code < 0) {
      out += '&';
      continue;
    }
    AppendUtf8(out, static_cast<char32_t>(code));
    i = semi;
  }
  return out;
}

std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;  // the name
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
      ++i;
    size_t start = i;
    while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])))
      ++i;
    std::string name = AsciiLower(tag.substr(start, i - start));
    if (name.empty()) break;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char q = tag[i++];
        size_t end = tag.find(q, i);
        value = tag.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? tag.size() : end + 1;
      } else {
        size_t s2 = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(s2, i - s2);
      }
    }
    out.emplace(name, DecodeEntities(value));
  }
  return out;
}

std::string TextOf(const std::string& html) {
  std::string out;
  std::string low = AsciiLower(html);
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      out += html.substr(i, next == std::string::npos ? std::string::npos : next - i);
      i = next == std::string::npos ? html.size() : next;
      continue;
    }
    size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    std::string name =
        low.substr(i + 1, std::min(end, low.find_first_of(" \t\r\n/>", i + 1)) - i - 1);
    if (name == "script" || name == "style" || name == "textarea" || name == "select") {
      size_t close = low.find("</" + name, end);
      i = close == std::string::npos ? html.size() : low.find('>', close);
      i = i == std::string::npos ? html.size() : i + 1;
      continue;
    }
    if (low.compare(i, 4, "<!--") == 0) {
      size_t close = html.find("-->", i);
      i = close == std::string::npos ? html.size() : close + 3;
      continue;
    }
    if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" ||
        name == "li" || name == "tr" || name.rfind("h", 0) == 0)
      out += '\n';
    i = end + 1;
  }
  return Squeeze(DecodeEntities(out));
}

size_t TagClose(const std::string& s, size_t i) {
  char quote = 0;
  for (size_t k = i + 1; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens a value only right after "=".
      if (s[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return k;
    }
  }
  return std::string::npos;
}

}  // namespace examserver
