#pragma once
// Runs a handler of the window; an error that escapes it is shown in the standard error box
// and ends the handler, so that no exception crosses the event loop.
#include <functional>

namespace exam {

class TForm1;
void RunGuarded(TForm1* form, const std::function<void()>& handler);

}  // namespace exam
