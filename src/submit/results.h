#pragma once
// Whether a reply accepted the batch: "ok", or "Retry " followed by the reply's text.
#include "util/text.h"

namespace exam {

// The hidden view's body text after the wait; the generated page itself begins with
// "正在提交", so a view still showing it never counts as accepted.
Text HiddenViewResult(const Text& bodyText);
// The HTTP client's reply body.
Text HttpReplyResult(const Text& body);

}  // namespace exam
