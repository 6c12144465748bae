#include "report/room_export.h"

#include <fstream>

#include "admin/admin.h"
#include "report/export_text.h"

namespace examserver {

namespace {
// A spreadsheet must not take an invigilator's message for a formula.
std::string Cell(const std::string& s) {
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos)
    return CsvField("'" + s);
  return CsvField(s);
}
}  // namespace

size_t WriteRoomEvents(Store& store, const std::filesystem::path& dir,
                       const std::string& database) {
  std::filesystem::create_directories(dir);
  const auto path = dir / "events.csv";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF"
      << "time,database,user,event,by\r\n";
  size_t n = 0;
  for (const RoomEvent& e : store.roomEvents(database)) {
    out << Cell(e.at) << ',' << Cell(e.database) << ',' << Cell(e.user) << ',' << Cell(e.what)
        << ',' << Cell(e.by) << "\r\n";
    ++n;
  }
  out.close();
  if (!out) throw ImportError(path.string() + ": cannot be written");
  return n;
}

}  // namespace examserver
