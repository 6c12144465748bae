#pragma once
// Addresses and markers read when the paper is downloaded.
#include "paper/paper.h"  // the paper read at the download: AbsoluteSources, its end time
#include "util/text.h"

namespace exam {

// "http://" in front unless it begins with "http:" or "https:" (case-sensitive); then one
// trailing "/" off.
Text NormaliseServer(const Text& serverText);

// The pieces go in as typed, but for "%", "#" and "?", which are escaped so that the
// server receives them.
// The candidate information page, from the server text as typed.
Text CandidateInfoUrl(const Text& serverText, const Text& database, const Text& user,
                      const Text& password);
// The paper URL without its "/examid:" suffix.
Text PaperBaseUrl(const Text& server, const Text& database, const Text& user, const Text& password);
Text PaperUrl(const Text& baseUrl, const Text& dept);

// What an error message shows in place of the password.
inline constexpr const char* kPasswordMask = "***";

}  // namespace exam
