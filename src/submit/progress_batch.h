#pragma once
// The batch of a progress post: the records of the answers saved since they were last sent,
// as the hand-in builds them, but never closed the way a hand-in's last batch is (the
// terminator twice), so that the server never takes a progress post for the hand-in.
#include <map>
#include <vector>

#include "submit/records.h"

namespace exam {

// What was last sent of each question: a digest of its record and answer text.
using SentAnswers = std::map<int, size_t>;

struct ProgressBatch {
  Text batch;  // empty: nothing changed
  SentAnswers included;
  bool more = false;  // changed answers are left for the next post (the batch limit)
};

// The answer files of source.questions that changed since sent, in order, up to the batch
// limit of the hand-in; the last record is left open. With keepAlive and nothing changed, the
// first answer file goes again: the post tells the server that the workstation still works
// (and brings back the room's notes), and a record is what the server takes. File errors
// propagate.
ProgressBatch ChangedAnswers(const BatchSource& source, const SentAnswers& sent,
                             bool keepAlive = false);

}  // namespace exam
