#pragma once
// The cleaning of a message's HTML body (UTF-8) before it becomes the question page, and
// the policy every page declares behind it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace msgview {

// Maps a reference found in the page (an attribute value or a CSS url(), entities
// decoded) to the relative URL of the file written for it, or nothing to leave it alone.
using ReferenceResolver = std::function<std::optional<std::string>(std::string_view url)>;

// Parses the markup as a browser does (HTML5) and writes the page again from the elements
// and attributes that pass: no script, handler, script URL, plug-in, frame, foreign
// content (SVG, MathML), comment or <meta> that declares a character set, refresh or
// policy (the page is a question, not a program, and gets its own). Each reference the
// resolver knows is replaced — whole attribute values (src, href, background, ...) and
// url() in style attributes and <style> elements; when one was, <base> tags go too.
// The result is a whole document: doctype, html, head, body.
std::string EditHtml(std::string_view html, const ReferenceResolver& resolve);

// A second wall behind the cleaning: whatever got through runs no script and loads no
// plug-in, frame or worker, and the page sends no form.
inline constexpr std::string_view kPolicyMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src "
    "'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; form-action 'none'; "
    "base-uri 'none'\">";

inline constexpr std::string_view kCharsetMeta =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">";

// The policy and the character set, as InsertPageMetas puts them at the top of every page.
inline std::string PageMetas() { return std::string(kPolicyMeta) + std::string(kCharsetMeta); }

}  // namespace msgview
