#pragma once
// The digest of what a batch sends, as the server computes it over what it stored (the shared
// StoredDigest): per record its document number and its answer, the text of the answer file
// that a "/txt" pair names or the bytes of the file that a "/file" pair names.
#include <functional>

#include "util/text.h"

namespace exam {

// loadText gives the text a "/txt" pair carries (the transport's own reading of the file).
// Records without an answer count for nothing (the server refuses a batch with one). A file
// that cannot be read is an error (FileError), as it is for the transport.
Text SentDigest(const Text& batch, const std::function<Text(const Text& path)>& loadText);

}  // namespace exam
