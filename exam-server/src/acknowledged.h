#pragma once
// After a failover to a standby that was behind: which candidates were told "完成！" for a
// batch the new primary does not hold. A client never sends an acknowledged batch again (once
// its whole hand-in is acknowledged it deletes its local files), so only the front ends'
// request logs still know of these batches.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "store/store.h"

namespace examserver {

// One "answers stored" line of a request log.
struct AcknowledgedBatch {
  std::string at;  // YYYY-MM-DD HH:MM:SS, local time, when the reply was made
  std::string database, user;
  int64_t submission = 0;
};

// The acknowledged batches in a request log; other lines are skipped.
std::vector<AcknowledgedBatch> ReadAcknowledged(std::istream& log);

struct MissingBatches {
  std::string database, user;
  int64_t missing = 0;           // acknowledged batches the storage does not hold
  std::string lastAcknowledged;  // the latest acknowledged batch's time
  std::string lastStored;        // the latest batch the storage holds for him ("" when none)
};

// Per candidate (ordered by database and user), the acknowledged batches the storage lacks. A
// batch counts as held when the storage has its submission number for the same candidate,
// received no later than it was acknowledged (a number handed out again after the failover is
// a different batch).
std::vector<MissingBatches> FindMissingBatches(const std::vector<AcknowledgedBatch>& acknowledged,
                                               const std::vector<SubmissionRow>& stored);

}  // namespace examserver
