#include "util/text.h"

namespace exam {

Text HtmlEscape(std::string_view text) {
  Text out;
  out.reserve(text.size() + text.size() / 8);
  // None of these bytes is ever the trail byte of a GBK character (those start at 0x40),
  // so a byte-wise pass never splits one.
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
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace exam
