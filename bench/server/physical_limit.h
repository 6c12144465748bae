#pragma once
// What the disk gives, beside what the server made of it: synchronous flushes per second in a
// folder, and the commits per second of a plain SQLite writer (WAL, synchronous=FULL, one
// thread, prepared statements) of the rows one answer batch stores; and between the two, the
// server's own storage (its group commit) fed by many writers at once, without HTTP.
#include <filesystem>

namespace exambench {

// Writes of 4 KiB, each followed by fdatasync, for about `seconds`.
double FsyncsPerSecond(const std::filesystem::path& dir, double seconds);

// Transactions of one submission row plus `records` answers of `answerBytes` and their
// current-answer rows, for about `seconds`, in a new file in dir.
double PlainSqliteCommitsPerSecond(const std::filesystem::path& dir, int records,
                                   size_t answerBytes, double seconds);

// Answer batches of `records` answers of `answerBytes` stored per second by exam-server's SQLite
// storage in a new file in dir, `writers` threads storing at once (each a candidate of its own),
// for about `seconds`.
double StoreBatchesPerSecond(const std::filesystem::path& dir, int writers, int records,
                             size_t answerBytes, double seconds);

}  // namespace exambench
