#pragma once
// Edits of a page's outline, made in its text as written: the page's own metas at the start
// of the head, a block at the end of the body, and the charset a raw page declares.
#include <string>
#include <string_view>

namespace msgview {

// Puts the page's policy (kPolicyMeta) and <meta http-equiv="Content-Type"
// content="text/html; charset=gbk"> at the start of <head> (making a head inside <html>
// when there is none, or at the very start, after a doctype, for a fragment).
std::string InsertPageMetas(std::string_view html);

// Puts block before the last </body> (else before the last </html>, else at the end).
std::string InsertAtBodyEnd(std::string_view html, std::string_view block);

// The charset a <meta> of the raw page declares, empty when none does.
std::string SniffMetaCharset(std::string_view html);

}  // namespace msgview
