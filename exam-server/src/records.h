#pragma once
// The answer batch as it arrives: an ordered list of form fields turned into answer records.
#include <optional>
#include <string>
#include <vector>

namespace examserver {

struct FormField {
  std::string name;
  std::string value;                    // bytes as received (GBK)
  std::optional<std::string> fileName;  // set for a file part
  std::string contentType;
};

struct AnswerRecord {
  enum class Kind { None, Text, Path, File };
  std::string c1, c3, c6;  // GBK bytes as received
  Kind kind = Kind::None;
  std::string answer;      // the answer text, the client-side path text, or the file's bytes
  std::string fileName;    // file parts only: the client's file name
  bool closed = false;     // a next_record followed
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

const char* KindName(AnswerRecord::Kind kind);

}  // namespace examserver
