#include "submit/results.h"

#include "submit/texts.h"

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

}  // namespace exam
