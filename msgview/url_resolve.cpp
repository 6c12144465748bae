#include "url_resolve.h"

namespace msgview {

bool HasScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

std::string Absolute(std::string_view url, std::string_view base) {
  if (url.empty() || HasScheme(url) || base.empty()) return std::string(url);
  size_t schemeEnd = base.find("://");
  size_t authorityEnd =
      schemeEnd == std::string_view::npos ? std::string_view::npos : base.find('/', schemeEnd + 3);
  if (url.starts_with("//")) {
    size_t colon = base.find(':');
    return colon == std::string_view::npos
               ? std::string(url)
               : std::string(base.substr(0, colon + 1)) + std::string(url);
  }
  if (url.front() == '/') {
    return std::string(base.substr(
               0, authorityEnd == std::string_view::npos ? base.size() : authorityEnd)) +
           std::string(url);
  }
  std::string_view folder = base.substr(0, base.find_first_of("?#"));
  size_t slash = folder.rfind('/');
  if (slash == std::string_view::npos ||
      (authorityEnd == std::string_view::npos && schemeEnd != std::string_view::npos)) {
    return std::string(folder) + (folder.ends_with('/') ? "" : "/") + std::string(url);
  }
  return std::string(folder.substr(0, slash + 1)) + std::string(url);
}

}  // namespace msgview
