#pragma once
// What the candidate reads when a hand-in attempt failed: a short reason in Chinese, when the
// next try comes, and whom to ask. The transport's own text goes to the log, not on screen.
#include "util/text.h"

namespace exam {

// The short reason (GBK) for the wait panel's text after a failed attempt (the busy caption
// with the transport result, or the unreadable folder's caption). serverReplied: whether the
// last post through the hidden view got any page back from the server.
Text SubmitFailureReason(const Text& attemptCaption, bool serverReplied = true);

// The panel's text: the reason, the seconds to the next try (none when unknown), the
// answers kept on this computer, and the hand to raise.
Text SubmitFailureText(const Text& attemptCaption, int secondsToRetry, bool serverReplied = true);

}  // namespace exam
