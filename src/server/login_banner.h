#pragma once
// The server's login reply: the success banner and its fields.
#include "request/results.h"  // the banner and whether a reply carries it
#include "util/text.h"

namespace exam {

struct LoginFields {
  Text name;
  bool hasPassword = false;  // a "+" stands before the first ","
  Text password;
  Text dept;
  Text time;
};

// The fields, read from the first 200 bytes of the markup only, each with its character
// references decoded.
LoginFields ReadLoginFields(const Text& markup);

// The text with its character references (&amp; &lt; &gt; &quot; &apos; &nbsp;, &#N; and
// &#xH;) decoded into GBK; anything else stays as it is.
Text DecodeCharacterReferences(const Text& text);

}  // namespace exam
