#pragma once
// What the cleaning lets through: the elements, attributes and URLs a question page may
// keep. Anything not named here goes.
#include <gumbo.h>

#include <string>
#include <string_view>

namespace msgview {

// Elements that go with everything inside them.
bool IsDroppedWithContent(GumboTag tag);
// Elements written out; any other element is left out and its content kept.
bool IsKeptElement(GumboTag tag);
// Elements without content or end tag.
bool IsVoidElement(GumboTag tag);
// A meta that only describes the page.
bool IsKeptMeta(const GumboElement& e);
// A link to a style sheet.
bool IsStyleSheetLink(const GumboElement& e);

// Attribute names (lower case) that pass.
bool IsKeptAttributeName(const std::string& name);
// Attributes whose value is a URL.
bool IsUrlAttribute(const std::string& name);
// A URL value the page may keep; picture: the value is a picture's source.
bool IsHarmlessUrl(std::string_view value, bool picture);

}  // namespace msgview
