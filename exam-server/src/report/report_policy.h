#pragma once
// What the export's pages (index.html, report.html and the frames in them) may load: their
// own files and inline pictures, nothing from any host. A candidate's answer is shown as he
// saw it, and whatever it names (a picture, a style sheet, a frame, an object) must not
// reach a third host when the marker opens it, nor carry the answer's text there.
#include <string>

namespace examserver {

inline constexpr const char* kReportPolicy =
    "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; frame-src 'self'; "
    "base-uri 'none'; form-action 'none'";

// The policy as the first element of a page's head (pages opened from disk have no headers).
inline std::string ReportPolicyMeta() {
  return std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kReportPolicy +
         "\">";
}

}  // namespace examserver
