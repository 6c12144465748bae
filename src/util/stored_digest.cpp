#include "util/stored_digest.h"

namespace exam {

namespace {
constexpr std::string_view kDigestTag = "exam-stored-1\n";
constexpr std::string_view kReceiptTag = "exam-receipt-1\n";
constexpr std::string_view kStoredHead = "<!--stored sha256=";
constexpr std::string_view kReceiptHead = "<!--receipt code=";

// The value after head up to the next blank or "-->", when the reply carries head.
std::optional<Text> MarkerValue(const Text& reply, std::string_view head) {
  const size_t at = reply.find(head);
  if (at == Text::npos) return std::nullopt;
  const size_t start = at + head.size();
  const size_t end = reply.find_first_of(" -", start);
  if (end == Text::npos) return std::nullopt;
  return reply.substr(start, end - start);
}

}  // namespace

Text PostedLineBreaks(std::string_view text) {
  Text out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

StoredDigest::StoredDigest() { m_batch.update(kDigestTag); }

void StoredDigest::begin(const Text& docNo, bool file) {
  m_answer = Sha256();
  m_docNo = docNo;
  m_file = file;
  m_pendingCr = false;
}

void StoredDigest::bytes(std::string_view piece) {
  if (m_file) {
    m_answer.update(piece);
    return;
  }
  // A CR at the end of a piece may be the first half of a CR LF in the next one.
  Text text;
  if (m_pendingCr) text += '\r';
  text.append(piece);
  m_pendingCr = !text.empty() && text.back() == '\r';
  if (m_pendingCr) text.pop_back();
  m_answer.update(PostedLineBreaks(text));
}

void StoredDigest::end() {
  if (m_pendingCr) m_answer.update("\r\n");
  m_pendingCr = false;
  const auto answer = m_answer.finish();
  m_batch.update(m_file ? "f" : "t");
  m_batch.update(IntText(static_cast<long long>(m_docNo.size())) + ":");
  m_batch.update(m_docNo);
  m_batch.update(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()));
  ++m_records;
}

void StoredDigest::addText(const Text& docNo, std::string_view text) {
  begin(docNo, false);
  bytes(text);
  end();
}

void StoredDigest::addFile(const Text& docNo, std::string_view fileBytes) {
  begin(docNo, true);
  bytes(fileBytes);
  end();
}

Text StoredDigest::hex() const {
  Sha256 copy = m_batch;
  const auto d = copy.finish();
  return HexText(d.data(), 8);
}

Text ReceiptCode(const std::vector<Text>& batchDigests) {
  Sha256 h;
  h.update(kReceiptTag);
  for (const Text& d : batchDigests) {
    h.update(d);
    h.update("\n");
  }
  const auto d = h.finish();
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  uint64_t bits = 0;
  for (int i = 0; i < 5; ++i) bits = bits << 8 | d[static_cast<size_t>(i)];
  Text code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code += '-';
    code += alphabet[(bits >> (35 - 5 * i)) & 31];
  }
  return code;
}

Text StoredMarker(const Text& digest) { return Text(kStoredHead) + digest + "-->"; }

Text ReceiptMarker(const Text& code, int64_t answers) {
  return Text(kReceiptHead) + code + " answers=" + IntText(answers) + "-->";
}

std::optional<Text> MarkedDigest(const Text& reply) { return MarkerValue(reply, kStoredHead); }

std::optional<MarkedReceipt> MarkedReceiptOf(const Text& reply) {
  const size_t at = reply.find(kReceiptHead);
  if (at == Text::npos) return std::nullopt;
  const size_t start = at + kReceiptHead.size();
  const size_t blank = reply.find(' ', start);
  const size_t close = reply.find("-->", start);
  if (blank == Text::npos || close == Text::npos || blank > close) return std::nullopt;
  MarkedReceipt r;
  r.code = reply.substr(start, blank - start);
  const Text rest = reply.substr(blank + 1, close - blank - 1);
  if (rest.rfind("answers=", 0) != 0) return std::nullopt;
  int32_t n = 0;
  if (!ParseInt(rest.substr(8), n) || n < 0) return std::nullopt;
  r.answers = n;
  return r;
}

}  // namespace exam
