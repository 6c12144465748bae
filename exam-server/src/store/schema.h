#pragma once
// The tables of the two storages, as SQL texts. Where one storage gains a table or a column the
// other gains it too (schema_test.cpp compares them as opened).
#include <array>

#include "store/store.h"

namespace examserver {

// The SQLite file's tables, run in this order whenever a file is opened.
extern const std::array<const char*, 5> kSqliteSchema;
// PostgreSQL's: step n brings the tables from version n to n + 1.
extern const std::array<const char*, kSchemaVersion> kPostgresUpgrades;

}  // namespace examserver
