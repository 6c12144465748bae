#include "header_bound.h"

#include <vector>

#include "ascii.h"

namespace msgview {
namespace {

// The fields the converter or the MIME library's reading of the structure looks at.
bool IsReadField(std::string_view lowerName) {
  static constexpr std::string_view read[] = {"content-type",
                                              "content-transfer-encoding",
                                              "content-disposition",
                                              "content-id",
                                              "content-location",
                                              "content-base",
                                              "subject",
                                              "mime-version"};
  for (std::string_view r : read) {
    if (lowerName == r) return true;
  }
  return false;
}

size_t LineEnd(std::string_view text, size_t pos) {
  const size_t end = text.find('\n', pos);
  return end == std::string_view::npos ? text.size() : end + 1;
}

// The line without its line end.
std::string_view Content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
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

// The boundary a kept Content-Type of a multipart names, added to boundaries.
void ReadContentType(std::string_view field, std::vector<std::string>& boundaries) {
  const std::string value = Lower(field.substr(field.find(':') + 1));
  const std::string_view type = Trim(std::string_view(value).substr(0, value.find(';')));
  if (!type.starts_with("multipart/")) return;
  const size_t at = value.find("boundary=");
  if (at == std::string::npos) return;
  // The parameter's value as written (its case matters), quoted or a token.
  std::string_view rest = field.substr(field.find(':') + 1).substr(at + 9);
  std::string boundary;
  if (!rest.empty() && rest.front() == '"') {
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      boundary += rest[i];
    }
  } else {
    size_t end = 0;
    while (end < rest.size() && rest[end] != ';' && !IsSpace(rest[end])) ++end;
    boundary = std::string(rest.substr(0, end));
  }
  if (!boundary.empty()) boundaries.push_back(boundary);
}

class Bounder {
 public:
  explicit Bounder(std::string_view message) : m_in(message) { m_out.text.reserve(message.size()); }

  BoundedMessage run() {
    size_t pos = 0;
    bool header = true;
    while (pos < m_in.size()) {
      if (header) {
        pos = block(pos);
        header = false;
        continue;
      }
      if (m_boundaries.empty()) {
        copy(pos, m_in.size());  // no part follows: the rest is body
        break;
      }
      // Up to the next line that may be a boundary (pos is at a line's start).
      size_t start = pos;
      if (m_in.compare(pos, 2, "--") != 0) {
        start = m_in.find("\n--", pos);
        if (start == std::string_view::npos) {
          copy(pos, m_in.size());
          break;
        }
        ++start;
      }
      pos = copy(pos, start);
      const size_t end = LineEnd(m_in, start);
      header = opensPart(Content(m_in.substr(start, end - start)));
      pos = copy(start, end);
    }
    return std::move(m_out);
  }

 private:
  std::string_view line(size_t pos) const { return m_in.substr(pos, LineEnd(m_in, pos) - pos); }

  size_t copy(size_t from, size_t to) {
    m_out.text.append(m_in.substr(from, to - from));
    return to;
  }

  // A boundary line of a part (not the closing one).
  bool opensPart(std::string_view text) const {
    for (const std::string& b : m_boundaries) {
      if (text.size() < b.size() + 2 || text.substr(2, b.size()) != b) continue;
      const std::string_view rest = Trim(text.substr(b.size() + 2));
      if (rest.empty()) return true;
      if (rest == "--") return false;  // the closing one
    }
    return false;
  }

  // The header block at pos: its kept fields copied; returns where it ends.
  size_t block(size_t pos) {
    size_t keptBytes = 0;
    std::vector<std::pair<std::string, int>> seen;  // read field names and their counts
    while (pos < m_in.size()) {
      const std::string_view first = Content(line(pos));
      const std::string_view name = FieldName(first);
      if (name.empty()) break;  // the blank line, or no field: the block ends
      size_t end = LineEnd(m_in, pos);
      size_t lines = 1;
      while (end < m_in.size() && (m_in[end] == ' ' || m_in[end] == '\t')) {
        end = LineEnd(m_in, end);
        ++lines;
      }
      const std::string_view field = m_in.substr(pos, end - pos);
      const std::string lower = Lower(name);
      bool keep = IsReadField(lower);
      if (keep) {
        int count = 0;
        for (auto& [n, c] : seen) {
          if (n == lower) count = ++c;
        }
        if (count == 0) seen.emplace_back(lower, count = 1);
        keep = count <= kMaxFieldsOfOneName && field.size() <= kMaxHeaderFieldBytes &&
               keptBytes + field.size() <= kMaxKeptHeaderBytes;
        if (!keep) ++m_out.readFieldsLeftOut;
      }
      if (keep) {
        keptBytes += field.size();
        if (lower == "content-type") ReadContentType(Content(field), m_boundaries);
        copy(pos, end);
      } else {
        m_out.linesLeftOut += lines;
        m_out.bytesLeftOut += field.size();
      }
      pos = end;
    }
    return pos;
  }

  std::string_view m_in;
  BoundedMessage m_out;
  std::vector<std::string> m_boundaries;
};

}  // namespace

BoundedMessage BoundHeaders(std::string_view message) { return Bounder(message).run(); }

}  // namespace msgview
