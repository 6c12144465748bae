#pragma once
// Where the hand-in stands: due, under way, and how the last failed attempt is shown.
// Written by the hand-in and the countdown (submit/); the close guard's and the progress
// posts' code read it (TForm1::handIn()).
#include <map>

#include "util/text.h"

namespace exam {

struct HandInState {
  // A submission is due (asked for, or the time is up); tried again at every tick until done.
  bool SubmitPending = false;
  // A submission attempt runs.
  bool Submitting = false;
  // After a failed hand-in: the attempt's own text (for the log) and whether its reason is
  // shown; the reason's countdown is refreshed every second.
  Text SubmitFailureDetail;
  bool SubmitFailureShown = false;
  // The batch on its way, as the hand-in cut it ahead: its answer texts as a post carries
  // them (by path), and its form page with what the page was made for (the address, the batch
  // and the account fields); the post reads and builds only what these do not hold.
  std::map<Text, Text> AheadTexts;
  Text AheadPageFor;
  Text AheadPage;
};

}  // namespace exam
