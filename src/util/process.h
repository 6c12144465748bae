#pragma once
// Starting a companion program.
#include <functional>
#include <string>
#include <vector>

#include "util/text.h"

namespace exam {

// Splits a command line into program and arguments the way Windows programs do
// (double quotes group, backslashes before a quote escape it).
std::vector<Text> SplitCommandLine(const Text& commandLine);

// Starts the command line without a shell. A trailing "!" (only the last byte counts) is
// removed and asks to wait for the child's end, calling pump between short sleeps
// (a few milliseconds) meanwhile. 0 when the program was started, -1 when it could not be
// (an empty command line included). showMode is accepted for the window's show state
// and has no effect on POSIX.
int RunAndWait(const Text& commandLine, int showMode, const std::function<void()>& pump = {});

// Where the error output of a child that is waited for goes: line by line to the sink
// (the program's log), instead of the terminal. Empty: the child shares ours.
void SetChildErrorSink(std::function<void(const std::string& line)> sink);

// How a run with a time limit went.
enum class RunOutcome {
  Ended,       // the child ended by itself within the limit
  TimedOut,    // it was still running at the limit and has been ended, with its own children
  NotStarted,  // the command line could not be started
};

// Starts the command line as RunAndWait does (a trailing "!" is ignored: this always waits)
// and waits at most limitMs for its end, calling pump meanwhile. A child still running at the
// limit is ended together with the processes it started, and waited for; so is a child whose
// wait an exception from pump ends.
RunOutcome RunWithTimeLimit(const Text& commandLine, int showMode, int limitMs,
                            const std::function<void()>& pump = {});

// Position that centres a w x h panel on a W x H window, 10 pixels above the middle.
struct PanelPlace {
  int left;
  int top;
};
PanelPlace CenteredPlace(int windowWidth, int windowHeight, int panelWidth, int panelHeight);

}  // namespace exam
