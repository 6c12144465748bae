#pragma once
// The hand-in's log category: each attempt, its batches, bytes, server results and times.
#include <QLoggingCategory>

namespace exam {

Q_DECLARE_LOGGING_CATEGORY(lcSubmit)

}  // namespace exam
