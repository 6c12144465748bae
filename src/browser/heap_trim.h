#pragma once
// The program's heap given back to the system after a page change.

namespace exam {

// A moment after the last call (however many views make one), returns the pages of the
// process's heap that nothing uses any more to the system. The C library keeps what the program
// frees for its next allocations; a page change frees the old pages' frames and the window's
// leftovers, which would otherwise stay counted to the program until reused. Does nothing where
// the C library cannot.
void TrimFreedHeapSoon(int delayMs);

}  // namespace exam
