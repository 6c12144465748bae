#pragma once
// The pieces both storages use to keep a hand-in final: which records of a batch decide what
// would be stored, whether a record repeats what is stored, and the batch's digest.
#include <string>
#include <vector>

#include "records.h"

namespace examserver {

// The records that would be the candidate's answers after the batch: per doc_no the last one,
// records without an answer left out.
std::vector<const AnswerRecord*> EffectiveRecords(const std::vector<AnswerRecord>& records);

// Whether the record's answer is the stored one, byte for byte (kind, answer, a file's name).
bool SameAsStored(const AnswerRecord& r, const std::string& kind, const std::string& answer,
                  const std::string& fileName);

// The refusal of whatever would change a hand-in (UTF-8); at: when the candidate handed in.
std::string AfterHandInMessage(const std::string& at);

// The StoredDigest of the batch's records as they are stored (spooled answers read in pieces).
std::string BatchDigest(const std::vector<AnswerRecord>& records);

}  // namespace examserver
