#include "submit/results.h"

#include "submit/texts.h"
#include "util/stored_digest.h"

namespace exam {

namespace {
bool Confirms(const Text& text) {
  return TextPos(submit_texts::Done(), text) > 0 || TextPos(submit_texts::Success(), text) > 0;
}
}  // namespace

Text HiddenViewResult(const Text& bodyText) {
  if (Confirms(bodyText) && TextPos(submit_texts::Posting(), bodyText) == 0) return "ok";
  return "Retry " + bodyText;
}

Text HttpReplyResult(const Text& body) { return Confirms(body) ? Text("ok") : "Retry " + body; }

Text DigestChecked(const Text& result, const Text& replyMarkup, const Text& sentDigest) {
  if (result != "ok") return result;
  const auto stored = MarkedDigest(replyMarkup);
  if (!stored || *stored == sentDigest) return result;
  return "Retry " + submit_texts::StoredOtherwise() + " (stored " + *stored + ", sent " +
         sentDigest + ")";
}

}  // namespace exam
