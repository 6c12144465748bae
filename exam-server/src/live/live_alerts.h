#pragma once
// What the live page warns the invigilator about, apart from the candidates' lines: accounts
// whose passwords are being guessed (how often lately, from which addresses) and disks below
// their reserve. As JSON for the page's own refresh, and the script that shows it.
#include <string>
#include <vector>

#include "routes/login_throttle.h"
#include "transport/disk_watch.h"

namespace examserver {

// guessed: keyed "database\0user"; disk may be null.
std::string AlertsJson(const std::vector<GuessedAccount>& guessed, DiskWatch* disk);
// The page's script for the element with id "alerts" (reading /invigilator/alerts) is
// resources/live_alerts.js.

}  // namespace examserver
