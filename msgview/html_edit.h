#pragma once
// Edits of a message's HTML body (UTF-8) before it becomes the question page.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace msgview {

// Maps a reference found in the page (an attribute value or a CSS url(), entities
// decoded) to the relative URL of the file written for it, or nothing to leave it alone.
using ReferenceResolver = std::function<std::optional<std::string>(std::string_view url)>;

// One pass over the markup: removes <script> elements, on... event attributes and
// javascript:/vbscript: URLs (the page is a question, not a program), removes every
// <meta> that declares a character set (the page gets its own), and replaces each
// reference the resolver knows — whole attribute values (src, href, background, ...) and
// url() in style attributes and <style> elements. When it replaced one, <base> tags go too.
std::string EditHtml(std::string_view html, const ReferenceResolver& resolve);

// Puts <meta http-equiv="Content-Type" content="text/html; charset=gbk"> at the start of
// <head> (making a head inside <html> when there is none, or at the very start, after a
// doctype, for a fragment).
std::string InsertCharsetMeta(std::string_view html);

// Puts block before the last </body> (else before the last </html>, else at the end).
std::string InsertAtBodyEnd(std::string_view html, std::string_view block);

// The charset a <meta> of the raw page declares, empty when none does.
std::string SniffMetaCharset(std::string_view html);

// Text made safe inside an element or a double-quoted attribute.
std::string EscapeHtml(std::string_view text);

// A file name as a relative URL: every byte but ASCII letters, digits and "-._~"
// percent-encoded (UTF-8), so names with "#", "%" or blanks still resolve.
std::string PercentEncodeName(std::string_view name);

inline constexpr std::string_view kCharsetMeta =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">";

}  // namespace msgview
