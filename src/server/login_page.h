#pragma once
// The page that posts the login form from the hidden view.
#include "util/text.h"

namespace exam {

// "" when the server text begins with "http" (case-sensitive), otherwise "http://".
Text SchemePrefix(const Text& serverText);

// One line: a form posting user, passwd and database to the login address, submitted by
// its own script. The box texts go in escaped, so they reach the server exactly as typed.
Text LoginPage(const Text& serverText, const Text& user, const Text& password,
               const Text& database);

}  // namespace exam
