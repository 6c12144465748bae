#pragma once
// Who is in the examination: what the accepted login gave, and whether the examination runs.
// The login sets it; a paper that did not come and the complete hand-in end it; everything
// else reads it (TForm1::session()).
#include "util/text.h"

namespace exam {

struct Session {
  // The department and time fields of the login banner.
  Text LoginDept;
  Text LoginTime;
  // From the accepted login until the paper fails to come or every answer is in.
  bool ExamRunning = false;
  // The status line as it was before the login put the candidate's name in front; a paper
  // that did not come puts it back.
  Text LoginStatusBefore;
};

}  // namespace exam
