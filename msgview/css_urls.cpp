#include "css_urls.h"

#include "ascii.h"

namespace msgview {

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

}  // namespace msgview
