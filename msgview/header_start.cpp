#include "header_start.h"

#include <string>
#include <vector>

#include "ascii.h"

namespace msgview {
namespace {

// The line from pos to (not including) its CR LF or LF.
std::string_view LineAt(std::string_view text, size_t pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

size_t NextLine(std::string_view text, size_t pos) {
  size_t end = text.find('\n', pos);
  return end == std::string_view::npos ? text.size() : end + 1;
}

// The field name of a header line ("Name:" or "Name :"), empty when the line is none.
std::string_view FieldName(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
  if (i == 0) return {};
  size_t colon = i;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  if (colon >= line.size() || line[colon] != ':') return {};
  return line.substr(0, i);
}

bool IsKnownField(std::string_view name) {
  static constexpr std::string_view known[] = {"mime-version",
                                               "content-type",
                                               "content-transfer-encoding",
                                               "content-disposition",
                                               "content-id",
                                               "content-location",
                                               "content-description",
                                               "content-base",
                                               "from",
                                               "to",
                                               "cc",
                                               "subject",
                                               "date",
                                               "message-id",
                                               "sender",
                                               "reply-to",
                                               "return-path",
                                               "received",
                                               "x-mailer",
                                               "user-agent",
                                               "references",
                                               "in-reply-to",
                                               "x-original-to",
                                               "delivered-to"};
  const std::string lower = Lower(name);
  for (std::string_view k : known) {
    if (lower == k) return true;
  }
  return false;
}

// Whether the header block from pos on (up to its empty line) holds a Content-Type field.
bool BlockHasContentType(std::string_view text, size_t pos) {
  for (bool first = true; pos < text.size(); first = false) {
    std::string_view line = LineAt(text, pos);
    if (line.empty()) return false;
    const bool continuation = !first && (line[0] == ' ' || line[0] == '\t');
    if (!continuation) {
      std::string_view name = FieldName(line);
      if (name.empty()) return false;
      if (Lower(name) == "content-type") return true;
    }
    pos = NextLine(text, pos);
  }
  return false;
}

}  // namespace

std::optional<size_t> FindHeaderStart(std::string_view text) {
  std::vector<size_t> candidates;
  for (size_t line = 0; line < text.size(); line = NextLine(text, line)) {
    candidates.push_back(line);
    // A header written on the marker comment's own line.
    std::string_view content = LineAt(text, line);
    size_t close = content.rfind("-->");
    if (close != std::string_view::npos) {
      size_t after = line + close + 3;
      while (after < line + content.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (after < line + content.size()) candidates.push_back(after);
    }
  }
  std::optional<size_t> first;
  for (size_t pos : candidates) {
    if (!IsKnownField(FieldName(LineAt(text, pos)))) continue;
    if (!first) first = pos;
    if (BlockHasContentType(text, pos)) return pos;
  }
  return first;
}

}  // namespace msgview
