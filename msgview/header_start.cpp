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

bool IsContentType(std::string_view name) {
  return name.size() == 12 && Lower(name) == "content-type";
}

}  // namespace

std::optional<size_t> FindHeaderStart(std::string_view text) {
  // Line starts, and for each line whether the header block running on through it (the
  // line read as a later line of a block) reaches a Content-Type before the block ends.
  // Filled from the last line back, so that every candidate is answered in one step:
  // asking each candidate to walk its block would take the square of the lines.
  std::vector<size_t> lines;
  for (size_t line = 0; line < text.size(); line = NextLine(text, line)) lines.push_back(line);
  std::vector<char> typeFollows(lines.size() + 1, 0);
  for (size_t i = lines.size(); i-- > 0;) {
    const std::string_view line = LineAt(text, lines[i]);
    if (line.empty()) continue;               // the block ends
    if (line[0] == ' ' || line[0] == '\t') {  // a continuation
      typeFollows[i] = typeFollows[i + 1];
      continue;
    }
    const std::string_view name = FieldName(line);
    if (name.empty()) continue;  // no header line: the block ends
    typeFollows[i] = IsContentType(name) ? 1 : typeFollows[i + 1];
  }
  // Whether the block that starts at pos (on line i) holds a Content-Type.
  const auto blockHasContentType = [&](size_t pos, size_t i) {
    const std::string_view name = FieldName(LineAt(text, pos));
    if (name.empty()) return false;
    return IsContentType(name) || typeFollows[i + 1] != 0;
  };

  std::optional<size_t> first;
  const auto consider = [&](size_t pos, size_t i) {
    if (!IsKnownField(FieldName(LineAt(text, pos)))) return false;
    if (!first) first = pos;
    return blockHasContentType(pos, i);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t line = lines[i];
    if (consider(line, i)) return line;
    // A header written on the marker comment's own line.
    std::string_view content = LineAt(text, line);
    size_t close = content.rfind("-->");
    if (close != std::string_view::npos) {
      size_t after = line + close + 3;
      while (after < line + content.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      if (after < line + content.size() && consider(after, i)) return after;
    }
  }
  return first;
}

}  // namespace msgview
