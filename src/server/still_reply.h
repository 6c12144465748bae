#pragma once
// Whether a reply page, once shown, does nothing more by itself.
#include "util/text.h"

namespace exam {

// True when the markup (any case) holds nothing that could act after it has loaded: no
// script, no refresh, no frame or plug-in. Such a page can leave its view without anyone
// noticing; any other keeps running as the server made it.
bool IsStillPage(const Text& markup);

}  // namespace exam
