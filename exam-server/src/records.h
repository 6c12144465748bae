#pragma once
// The answer batch as it arrives: an ordered list of form fields turned into answer records.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/form_field.h"
#include "transport/spool.h"

namespace examserver {

struct AnswerRecord {
  enum class Kind { None, Text, Path, File };
  std::string c1, c3, c6;  // GBK bytes as received
  Kind kind = Kind::None;
  std::string answer;    // the answer text, the client-side path text, or the file's bytes
  std::string fileName;  // file parts only: the client's file name
  std::shared_ptr<SpoolFile> spool;  // the answer's bytes on disk instead of in answer
  bool closed = false;               // a next_record followed
};

struct AnswerBatch {
  std::string database, uid, runid;  // GBK bytes as received
  bool hasDatabase = false, hasUid = false, hasRunid = false;
  std::vector<AnswerRecord> records;
};

// Builds the batch from the fields in their order: a record starts at each c1. Account fields
// may come before or after the records. The answers' bytes are moved out of the fields, so that
// an attachment is not held twice. Returns an error text (UTF-8) when the fields cannot form a
// batch.
std::optional<std::string> BuildBatch(std::vector<FormField>&& fields, AnswerBatch& batch);

// Why the batch cannot be accepted as it stands (UTF-8), when a record carries no answer: no
// answer field at all, or, in place of the answer text, the path of the client's own answer
// file, which the server cannot read.
std::optional<std::string> CheckAnswers(const AnswerBatch& batch);
// A single line naming a local answer file of the client by its absolute Windows path.
bool IsClientAnswerPath(const std::string& text);

const char* KindName(AnswerRecord::Kind kind);

}  // namespace examserver
