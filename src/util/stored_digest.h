#pragma once
// The digest of what the server kept of a batch of answers, and the receipt of a whole hand-in.
// The server computes it over the records it stored, the client over the records it sent; the
// two must agree on everything the transports do on the way:
// - a text answer through the hidden view's form post arrives with every line break as CR LF
//   (the browser turns a lone LF or a lone CR in a textarea into CR LF); through the multipart
//   body it arrives as it was. Text answers are therefore taken with lone CR and lone LF as
//   CR LF on both sides.
// - a file answer is its bytes; the file's name (a path on the candidate's machine) is left out.
// Per record the digest covers its document number, whether it is a text or a file, and the
// answer's bytes; records count in their order, and a record's closing pair does not count.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/sha256.h"
#include "util/text.h"

namespace exam {

// text with every lone CR and every lone LF as CR LF.
Text PostedLineBreaks(std::string_view text);

class StoredDigest {
 public:
  StoredDigest();
  // One record: begin, its answer's bytes in any number of pieces, end.
  void begin(const Text& docNo, bool file);
  void bytes(std::string_view piece);
  void end();
  // Whole records in one step.
  void addText(const Text& docNo, std::string_view text);
  void addFile(const Text& docNo, std::string_view bytes);
  int records() const { return m_records; }
  // 16 lower-case hex digits (64 bits of SHA-256); the digest may be read more than once.
  Text hex() const;

 private:
  Sha256 m_batch;
  Sha256 m_answer;
  Text m_docNo;
  bool m_file = false;
  bool m_pendingCr = false;
  int m_records = 0;
};

// The receipt of a hand-in from the digests of its batches in their order: 8 characters of
// base32 (A-Z and 2-7: no 0, 1, 8 or 9 to take for a letter) in two groups, "ABCD-EFGH".
Text ReceiptCode(const std::vector<Text>& batchDigests);

// How a reply carries them: comments a school's own server never sends.
Text StoredMarker(const Text& digest);                  // <!--stored sha256=DIGEST-->
Text ReceiptMarker(const Text& code, int64_t answers);  // <!--receipt code=CODE answers=N-->
struct MarkedReceipt {
  Text code;
  int64_t answers = 0;
};
// The digest or receipt a reply's markup carries, if any.
std::optional<Text> MarkedDigest(const Text& reply);
std::optional<MarkedReceipt> MarkedReceiptOf(const Text& reply);

}  // namespace exam
