#pragma once
// References in CSS: the url() of a style sheet or a style attribute.
#include <string>
#include <string_view>

#include "html_edit.h"

namespace msgview {

// The CSS with each url() the resolver knows replaced by url(target); the rest as written.
std::string RewriteCssUrls(std::string_view css, const ReferenceResolver& resolve);

}  // namespace msgview
