#pragma once
// The logic's URLs and documents as the engine takes them, and back.
#include <QUrl>

#include "util/text.h"

namespace exam {

// The text of a URL as the logic writes it: GBK, maybe without a scheme (then http), maybe a
// file path ("file:" and any slashes); non-ASCII bytes go out percent-encoded as GBK.
QUrl UrlFromText(const Text& text);
// The URL of a document as the logic sees it: local files as "file:///" + the GBK path,
// every other address as it went out (non-ASCII bytes percent-encoded).
Text UrlText(const QUrl& url);
// A fragment (no document tags of its own) is read as the body's content: the parser would
// put a leading <style> or <script> into the head, where the body's markup no longer has it.
Text InBody(const Text& html);

}  // namespace exam
