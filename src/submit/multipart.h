#pragma once
// The multipart body that carries a batch with an attachment through the HTTP client.
#include <functional>
#include <vector>

#include "http/http_client.h"
#include "submit/pairs.h"

namespace exam {

// Parts in order: tmp1..tmp5 (237 "*" each), tmp6 (230 "."), database, uid, runid,
// submit; then one part per pair while more than one byte of the data is left. Keys that
// fail IsPlainName are dropped; a "/file" key becomes a file part named by the key up to
// its first "/", with the value as path and file name and content type "bin"; a "/txt" key
// becomes a text part named by the key up to "/txt" holding the text of the file the value
// names (loadFile), as the form page sends it; any other key a text part as it stands.
std::vector<FormPart> AnswerParts(const Text& data, const Account& account,
                                  const std::function<Text(const Text& path)>& loadFile);

}  // namespace exam
