#pragma once
// The marking side of the export: one readable report per candidate (UTF-8 HTML: each question's
// text beside the answer as the candidate saw it), the attachments and drawings named by
// question, and one table per examination for a spreadsheet.
#include <filesystem>
#include <string>
#include <vector>

#include "report/answer_reading.h"  // what the reports read from a stored answer
#include "store/store.h"

namespace examserver {

// Writes DIR/index.html, DIR/<database>-<examination>/marking.csv and, per candidate,
// DIR/<database>-<examination>/<user>/report.html with the attachments beside it.
// Returns the number of candidate reports written.
size_t WriteReports(Store& store, const std::filesystem::path& dir, const std::string& database);

}  // namespace examserver
