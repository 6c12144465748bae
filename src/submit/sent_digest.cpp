#include "submit/sent_digest.h"

#include <fstream>

#include "submit/pairs.h"
#include "util/gbk.h"
#include "util/stored_digest.h"
#include "util/textfile.h"

namespace exam {

namespace {

// An attachment's bytes in pieces: it may be as large as the body limit.
void AddFile(StoredDigest& d, const Text& docNo, const Text& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) throw FileError("Cannot open \"" + path + "\"");
  d.begin(docNo, true);
  std::string piece(1 << 20, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    d.bytes(std::string_view(piece.data(), static_cast<size_t>(in.gcount())));
  d.end();
}

}  // namespace

Text SentDigest(const Text& batch, const std::function<Text(const Text& path)>& loadText) {
  StoredDigest d;
  Text docNo;
  for (const Pair& pair : SplitPairs(batch)) {
    if (pair.key == "c1") {
      docNo.clear();
    } else if (pair.key == "c3") {
      docNo = pair.value;
    } else if (TextPos("/txt", pair.key) > 0) {
      d.addText(docNo, loadText(pair.value));
    } else if (TextPos("/file", pair.key) > 0) {
      AddFile(d, docNo, pair.value);
    }
  }
  return d.hex();
}

}  // namespace exam
