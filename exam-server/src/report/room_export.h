#pragma once
// The room's events in the export: who was logged in again, given extra time, sent a message,
// locked or unlocked, when and by whom.
#include <filesystem>
#include <string>

#include "store/store.h"

namespace examserver {

// Writes DIR/events.csv (UTF-8 with a byte-order mark); returns the number of events.
size_t WriteRoomEvents(Store& store, const std::filesystem::path& dir, const std::string& database);

}  // namespace examserver
