#pragma once
// What a save leaves behind when its process is killed between writing the temporary file
// and putting it in place: "<name>.~tmp<pid>-<n>-<t>" beside the file it was to replace.
#include "util/text.h"

namespace exam {

// Removes the temporaries of saves, in the folder and in its subfolders one level down,
// whose process has ended (a process of this number that still runs keeps its files).
// Other files are left. Returns how many were removed.
int RemoveStaleTemporaries(const Text& folder);

// The process number in a temporary's name, or 0 when the name is none.
unsigned long TemporaryOwner(const Text& fileName);

// Whether a process of this number runs (this one included).
bool ProcessRuns(unsigned long pid);

}  // namespace exam
