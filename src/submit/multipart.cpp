#include "submit/multipart.h"

namespace exam {

namespace {

FormPart TextPart(const Text& name, const Text& value) {
  FormPart part;
  part.name = name;
  part.value = value;
  return part;
}

}  // namespace

std::vector<FormPart> AnswerParts(const Text& data, const Account& account,
                                  const std::function<Text(const Text& path)>& loadFile) {
  std::vector<FormPart> parts;
  for (const char* name : {"tmp1", "tmp2", "tmp3", "tmp4", "tmp5"})
    parts.push_back(TextPart(name, Text(237, '*')));
  parts.push_back(TextPart("tmp6", Text(230, '.')));
  parts.push_back(TextPart("database", account.database));
  parts.push_back(TextPart("uid", account.uid));
  parts.push_back(TextPart("runid", account.runid));
  parts.push_back(TextPart("submit", "submit"));
  for (const Pair& pair : SplitPairs(data, 1)) {
    if (!IsPlainName(pair.key)) continue;
    if (TextPos("/file", pair.key) > 0) {
      FormPart part;
      part.name = pair.key.substr(0, pair.key.find('/'));
      part.isFile = true;
      part.filePath = pair.value;
      part.contentType = "bin";
      parts.push_back(std::move(part));
      continue;
    }
    const int txt = TextPos("/txt", pair.key);
    if (txt > 0) {
      parts.push_back(
          TextPart(pair.key.substr(0, static_cast<size_t>(txt) - 1), loadFile(pair.value)));
      continue;
    }
    parts.push_back(TextPart(pair.key, pair.value));
  }
  return parts;
}

}  // namespace exam
