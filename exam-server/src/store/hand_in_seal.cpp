#include "store/hand_in_seal.h"

#include <map>

#include "util/stored_digest.h"

namespace examserver {

namespace {
constexpr size_t kPiece = 1 << 20;
}

std::vector<const AnswerRecord*> EffectiveRecords(const std::vector<AnswerRecord>& records) {
  std::map<std::string, const AnswerRecord*> last;
  for (const AnswerRecord& r : records)
    if (r.kind != AnswerRecord::Kind::None) last[r.c3] = &r;
  std::vector<const AnswerRecord*> out;
  for (auto& [doc, r] : last) out.push_back(r);
  return out;
}

bool SameAsStored(const AnswerRecord& r, const std::string& kind, const std::string& answer,
                  const std::string& fileName) {
  if (kind != KindName(r.kind)) return false;
  if (r.kind == AnswerRecord::Kind::File && fileName != r.fileName) return false;
  if (!r.spool) return answer == r.answer;
  if (r.spool->size() != answer.size()) return false;
  for (uint64_t at = 0; at < r.spool->size(); at += kPiece) {
    std::string piece = r.spool->read(at, kPiece);
    if (piece.empty() || answer.compare(at, piece.size(), piece) != 0) return false;
  }
  return true;
}

std::string AfterHandInMessage(const std::string& at) {
  return "答卷已于 " + at + " 交卷，不能再修改。如需继续作答，请联系监考老师。";
}

std::string BatchDigest(const std::vector<AnswerRecord>& records) {
  exam::StoredDigest d;
  for (const AnswerRecord& r : records) {
    if (r.kind == AnswerRecord::Kind::None) continue;  // not stored
    d.begin(r.c3, r.kind == AnswerRecord::Kind::File);
    if (r.spool) {
      for (uint64_t at = 0; at < r.spool->size(); at += kPiece) {
        std::string piece = r.spool->read(at, kPiece);
        if (piece.empty()) break;
        d.bytes(piece);
      }
    } else {
      d.bytes(r.answer);
    }
    d.end();
  }
  return d.hex();
}

}  // namespace examserver
