#pragma once
// What a reply of the server means: the login banner, the words that accept an answer batch
// and the digest of what the server stored. The string forms ("ok", or "Retry " followed by
// the reply's text) are the answer transports' results; RequestResult is the typed one the
// hidden view's requests give.
#include <functional>
#include <optional>

#include "util/stored_digest.h"
#include "util/text.h"

namespace exam {

inline constexpr const char* kLoginBanner = "ZEPHRAN LOGIN SUCCESS! uname=";

// The banner stands within the first 1024 bytes of the reply's markup.
bool IsLoginSuccess(const Text& markup);

// The hidden view's body text after the wait; the generated page itself begins with
// "正在提交", so a view still showing it never counts as accepted.
Text HiddenViewResult(const Text& bodyText);
// The HTTP client's reply body.
Text HttpReplyResult(const Text& body);

// An "ok" that stands only when the reply's digest of what the server stored, if it carries
// one, is sentDigest: a server that kept something else has not accepted the batch. A reply
// without a digest (a school's own server) keeps its result.
Text DigestChecked(const Text& result, const Text& replyMarkup, const Text& sentDigest);

enum class ReplyOutcome { Accepted, Refused, NoReply };

struct RequestResult {
  ReplyOutcome outcome = ReplyOutcome::NoReply;
  // The reply's visible text; for a refusal the reason, as the candidate is shown it (an
  // answer batch's without the "Retry " in front). With no reply: what the view shows.
  Text text;
  // A login reply's markup: the banner's fields are read from it.
  Text markup;
  // An accepted answer batch: the receipt the reply carried, if any.
  std::optional<MarkedReceipt> receipt;
  // A refused answer batch: the reply's digest says the server kept something else.
  bool storedOtherwise = false;

  bool accepted() const { return outcome == ReplyOutcome::Accepted; }
  bool refused() const { return outcome == ReplyOutcome::Refused; }
};

// A login reply: accepted with the banner, otherwise refused with its visible text.
RequestResult LoginReplyResult(const Text& markup, const Text& visibleText);
// A reply to an answer post as it arrives, by its words alone (what it stored is checked once
// the wait is over).
RequestResult AnswerReplyResult(const Text& visibleText);
// The answer post through the hidden view once its wait is over: the view's body text and
// markup then, and the digest of what was sent (asked only when the words accept). A view
// that still shows the form page is a refusal here; whether a reply came at all is the
// request's to say.
RequestResult AnswerPostResult(const Text& bodyText, const Text& markup,
                               const std::function<Text()>& sentDigest);

}  // namespace exam
