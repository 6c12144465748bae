#pragma once
// The end of an examination: the local answer files go.
#include "util/text.h"

// Removes every file in the folder whose name begins "~tmp"; files that cannot be removed
// are left. Returns how many were removed.
int DeleteLocalAnswerFiles(const Text& workDir);
