#pragma once
// Whether a reply accepted the batch: "ok", or "Retry " followed by the reply's text.
#include "util/text.h"

namespace exam {

// The hidden view's body text after the wait; the generated page itself begins with
// "正在提交", so a view still showing it never counts as accepted.
Text HiddenViewResult(const Text& bodyText);
// The HTTP client's reply body.
Text HttpReplyResult(const Text& body);

// An "ok" that stands only when the reply's digest of what the server stored, if it carries
// one, is sentDigest: a server that kept something else has not accepted the batch. A reply
// without a digest (a school's own server) keeps its result.
Text DigestChecked(const Text& result, const Text& replyMarkup, const Text& sentDigest);

}  // namespace exam
