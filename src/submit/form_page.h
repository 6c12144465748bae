#pragma once
// The self-posting form page that carries a batch through the hidden view.
#include <functional>

#include "submit/pairs.h"
#include "util/text.h"

namespace exam {

// The page: a form, not displayed, posting to url with, per pair, a textarea named by the key up to
// "/txt" and holding the text of the file the value names (read with loadFile), or an input with
// key and value; then database, uid and runid; a script submits it at once. Every key, value and
// file text is escaped, and a line feed follows each textarea's start tag (the parser drops one
// there), so the server receives the texts unchanged.
// The text as the hidden view's form post can carry it byte for byte: the engine decodes the
// page as GBK and encodes the form back, so a byte sequence that is no GBK character would come
// out as something else; here it becomes "?" (the answer files the views write never hold one).
Text PostableText(const Text& text);

// The address a form page posts to: url, with "http://" before it unless it begins "http".
Text HiddenPostTarget(const Text& url);

Text AnswerFormPage(const Text& url, const Text& data, const Account& account,
                    const std::function<Text(const Text& path)>& loadFile);

// What a form page is made from, as one text: two pages made from equal ones are the same.
Text FormPageInputs(const Text& url, const Text& data, const Account& account);

}  // namespace exam
