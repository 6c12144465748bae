#include "request/results.h"

#include "request/reply_texts.h"
#include "util/stored_digest.h"

namespace exam {

namespace {
bool Confirms(const Text& text) {
  return TextPos(reply_texts::Done(), text) > 0 || TextPos(reply_texts::Success(), text) > 0;
}

const Text kRetry = "Retry ";
}  // namespace

bool IsLoginSuccess(const Text& markup) {
  return TextPos(kLoginBanner, SubText(markup, 1, 1024)) > 0;
}

Text HiddenViewResult(const Text& bodyText) {
  if (Confirms(bodyText) && TextPos(reply_texts::Posting(), bodyText) == 0) return "ok";
  return kRetry + bodyText;
}

Text HttpReplyResult(const Text& body) { return Confirms(body) ? Text("ok") : kRetry + body; }

Text DigestChecked(const Text& result, const Text& replyMarkup, const Text& sentDigest) {
  if (result != "ok") return result;
  const auto stored = MarkedDigest(replyMarkup);
  if (!stored || *stored == sentDigest) return result;
  return kRetry + reply_texts::StoredOtherwise() + " (stored " + *stored + ", sent " + sentDigest +
         ")";
}

RequestResult LoginReplyResult(const Text& markup, const Text& visibleText) {
  RequestResult r;
  r.outcome = IsLoginSuccess(markup) ? ReplyOutcome::Accepted : ReplyOutcome::Refused;
  r.text = visibleText;
  r.markup = markup;
  return r;
}

RequestResult AnswerReplyResult(const Text& visibleText) {
  RequestResult r;
  r.outcome =
      HiddenViewResult(visibleText) == "ok" ? ReplyOutcome::Accepted : ReplyOutcome::Refused;
  r.text = visibleText;
  return r;
}

RequestResult AnswerPostResult(const Text& bodyText, const Text& markup,
                               const std::function<Text()>& sentDigest) {
  RequestResult r;
  r.text = bodyText;
  if (HiddenViewResult(bodyText) != "ok") {
    r.outcome = ReplyOutcome::Refused;
    return r;
  }
  const Text checked = DigestChecked("ok", markup, sentDigest());
  if (checked != "ok") {
    r.outcome = ReplyOutcome::Refused;
    r.text = checked.substr(kRetry.size());
    r.storedOtherwise = true;
    return r;
  }
  r.outcome = ReplyOutcome::Accepted;
  r.receipt = MarkedReceiptOf(markup);
  return r;
}

}  // namespace exam
