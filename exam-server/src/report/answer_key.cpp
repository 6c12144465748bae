#include "report/answer_key.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "admin/admin.h"
#include "gbk.h"
#include "report/csv_records.h"
#include "report/export_text.h"
#include "report/report.h"
#include "util/text.h"

namespace examserver {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
const std::string kRadio = "\xA1\xF2";  // ◎ in GBK
const std::string kCheck = "\xA1\xF5";  // □ in GBK

bool IsChoice(const PaperQuestion& q) { return q.singleChoice || q.multipleChoice; }

// The value of the attribute type= in a lower-cased tag; "text" when there is none.
std::string InputType(const std::string& tag) {
  size_t t = tag.find("type=");
  if (t == std::string::npos) return "text";
  size_t v = t + 5;
  if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) ++v;
  size_t e = v;
  while (e < tag.size() && std::isalpha(static_cast<unsigned char>(tag[e]))) ++e;
  return tag.substr(v, e - v);
}

// "3", "3(2)", "第3题", "第3题(2)", "3（2）": question and blank (0 for none); false otherwise.
bool ParseLabel(std::string s, int& question, int& blank) {
  s = Trim(s, kBlanks);
  for (const std::string& from : {std::string("\xEF\xBC\x88"), std::string("\xEF\xBC\x89")}) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from))
      s.replace(p, from.size(), from == "\xEF\xBC\x88" ? "(" : ")");
  }
  if (s.rfind("第", 0) == 0) s = s.substr(std::string("第").size());
  if (size_t t = s.find("题"); t != std::string::npos) s.erase(t, std::string("题").size());
  size_t i = 0;
  auto number = [&](int& out) {
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 6) ++i;
    if (i == start || s[start] == '0') return false;
    out = std::stoi(s.substr(start, i - start));
    return true;
  };
  blank = 0;
  if (!number(question)) return false;
  if (i == s.size()) return true;
  if (s[i++] != '(' || !number(blank) || i >= s.size() || s[i++] != ')') return false;
  return i == s.size();
}

std::vector<std::string> SplitOn(const std::string& s, const std::string& separators) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string t = Trim(cur, kBlanks);
    if (!t.empty()) out.push_back(t);
    cur.clear();
  };
  for (char c : s) {
    if (separators.find(c) != std::string::npos)
      flush();
    else
      cur += c;
  }
  flush();
  return out;
}

// "A C", "A,C", "A、C", or "AC" when every letter of it is an option on its own.
std::vector<std::string> KeyLetters(const std::string& cell,
                                    const std::vector<std::string>& offered) {
  std::string s = cell;
  const std::string comma = "\xE3\x80\x81";  // 、
  for (size_t p = s.find(comma); p != std::string::npos; p = s.find(comma)) s.replace(p, 3, " ");
  std::vector<std::string> letters = SplitOn(s, " ,;\t");
  if (letters.size() == 1 && letters[0].size() > 1) {
    auto isOffered = [&](const std::string& l) {
      return std::find(offered.begin(), offered.end(), l) != offered.end();
    };
    if (!isOffered(letters[0])) {
      std::vector<std::string> chars;
      for (char c : letters[0]) chars.push_back(std::string(1, c));
      if (std::all_of(chars.begin(), chars.end(), isOffered)) return chars;
    }
  }
  return letters;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// One row of the key against its question; faults and warnings go to r.
void CheckRow(KeyRow& row, const std::vector<std::string>& cells, const PaperQuestion& q,
              const std::string& where, KeyReport& r) {
  std::vector<std::string> labels = MarkingLabels(q);
  if (std::find(labels.begin(), labels.end(), row.label) == labels.end()) {
    int fields = FieldCount(q);
    r.faults.push_back(where + (row.blank == 0
                                    ? "question " + row.label + " has " + std::to_string(fields) +
                                          " fields to fill in: key each of them, " +
                                          labels.front() + " to " + labels.back()
                                    : "question " + std::to_string(q.number) + " has no field " +
                                          row.label + " (its answers: " + Joined(labels) + ")"));
    return;
  }
  auto points = ParseMark(cells.size() > 2 ? cells[2] : "");
  if (!points || *points <= 0)
    r.faults.push_back(where + "question " + row.label + " has no points (a number above 0 in " +
                       "the third column)");
  else
    row.points = *points;
  if (row.answerText.empty()) return;  // marked by hand, out of its points
  if (IsChoice(q) && row.blank == 0) {
    std::vector<std::string> offered = OfferedOptions(q);
    for (std::string l : KeyLetters(row.answerText, offered)) {
      auto isOffered = [&](const std::string& x) {
        return std::find(offered.begin(), offered.end(), x) != offered.end();
      };
      if (!isOffered(l) && isOffered(exam::AsciiUpper(l))) l = exam::AsciiUpper(l);  // "a c"
      if (!isOffered(l))
        r.faults.push_back(where + "question " + row.label + " does not offer the option \"" + l +
                           "\" (it offers " + Joined(offered) + ")");
      row.options.insert(l);
    }
    if (q.singleChoice && row.options.size() > 1)
      r.faults.push_back(where + "question " + row.label +
                         " is a single choice: give one right option");
    if (q.singleChoice && row.partialWritten)
      r.warnings.push_back(where + "question " + row.label +
                           " is a single choice: the partial rule does not apply");
    return;
  }
  if (q.upload || q.pad || (q.mime && !IsChoice(q))) {
    r.faults.push_back(where + "question " + row.label +
                       " is answered by an attachment or a drawing: leave its answer empty and "
                       "mark it by hand");
    return;
  }
  row.accepted = SplitOn(row.answerText, "|");
  if (row.partialWritten)
    r.warnings.push_back(where + "question " + row.label +
                         " is filled in: the partial rule is for multiple choice only");
}

bool IsHeader(const std::vector<std::string>& cells) {
  std::string first = Trim(cells[0], kBlanks);
  return first == "题号" || exam::AsciiLower(first) == "question";
}

}  // namespace

const KeyRow* AnswerKey::find(const std::string& label) const {
  for (const KeyRow& r : rows)
    if (r.label == label) return &r;
  return nullptr;
}

std::vector<std::string> OfferedOptions(const PaperQuestion& q) {
  const std::string& a = q.answerPart;
  const std::string marker = a.find(kCheck) != std::string::npos ? kCheck : kRadio;
  std::vector<std::string> out;
  size_t p = a.find(marker);
  while (p != std::string::npos) {
    size_t start = p + marker.size();
    size_t next = a.find(marker, start);
    std::string value =
        a.substr(start, next == std::string::npos ? std::string::npos : next - start);
    // As the client cuts the value: at a line end or a tag from its third byte on.
    if (size_t cr = value.find('\r', 2); cr != std::string::npos) value = value.substr(0, cr);
    if (size_t lt = value.find('<', 2); lt != std::string::npos) value = value.substr(0, lt);
    std::string letter = OptionLetters({Utf8FromGbkLossy(value)});
    if (!letter.empty() && std::find(out.begin(), out.end(), letter) == out.end())
      out.push_back(letter);
    p = next;
  }
  return out;
}

int FieldCount(const PaperQuestion& q) {
  std::string low = exam::AsciiLower(q.answerPart);
  int n = 0;
  for (size_t p = low.find('<'); p != std::string::npos; p = low.find('<', p + 1)) {
    size_t end = low.find('>', p);
    std::string tag = low.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    if (tag.rfind("textarea", 0) == 0 || tag.rfind("select", 0) == 0) {
      ++n;
    } else if (tag.rfind("input", 0) == 0 &&
               (tag.size() == 5 || std::isspace(static_cast<unsigned char>(tag[5])))) {
      std::string type = InputType(tag);
      if (type == "text" || type == "search" || type == "number" || type.empty()) ++n;
    }
  }
  return n;
}

std::vector<std::string> MarkingLabels(const PaperQuestion& q) {
  std::string n = std::to_string(q.number);
  int fields = IsChoice(q) ? 0 : FieldCount(q);
  if (fields < 2) return {n};
  std::vector<std::string> out;
  for (int i = 1; i <= fields; ++i) out.push_back(n + "(" + std::to_string(i) + ")");
  return out;
}

std::string FormatMark(double mark) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", mark);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::optional<double> ParseMark(const std::string& text) {
  std::string s = Trim(text, kBlanks);
  if (s.empty() || s.size() > 12) return std::nullopt;
  size_t dot = s.find('.');
  for (size_t i = 0; i < s.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  if (dot == 0 || dot + 1 == s.size() || (dot != std::string::npos && s.size() - dot - 1 > 2))
    return std::nullopt;
  return std::stod(s);
}

KeyReport CheckAnswerKey(const std::string& utf8, const std::string& where,
                         const PaperReport& paper) {
  KeyReport r;
  std::map<int, const PaperQuestion*> byNumber;
  for (const PaperQuestion& q : paper.questions) byNumber[q.number] = &q;
  std::map<std::string, int> seen;
  std::vector<CsvRecord> records = SplitCsvRecords(utf8, where);
  for (const CsvRecord& rec : records) {
    std::string at = where + ":" + std::to_string(rec.line) + ": ";
    std::string first = Trim(rec.cells[0], kBlanks);
    if (first.rfind("#", 0) == 0) continue;
    if (r.key.rows.empty() && seen.empty() && IsHeader(rec.cells)) continue;
    KeyRow row;
    row.line = rec.line;
    if (!ParseLabel(first, row.question, row.blank)) {
      r.faults.push_back(at + "\"" + first + "\" is no question number (write 3, or 3(1) for " +
                         "the first field of question 3)");
      continue;
    }
    row.label = std::to_string(row.question) +
                (row.blank ? "(" + std::to_string(row.blank) + ")" : std::string());
    row.answerText = rec.cells.size() > 1 ? Trim(rec.cells[1], kBlanks) : "";
    std::string rule = rec.cells.size() > 3 ? Trim(rec.cells[3], kBlanks) : "";
    if (rule == "部分" || exam::AsciiLower(rule) == "partial") {
      row.rule = ChoiceRule::Partial;
      row.partialWritten = true;
    } else if (!rule.empty() && rule != "全对" && exam::AsciiLower(rule) != "all") {
      r.faults.push_back(at + "rule \"" + rule + "\": write 全对 (all or nothing, the default) " +
                         "or 部分 (partial)");
    }
    if (auto it = seen.find(row.label); it != seen.end()) {
      r.faults.push_back(at + "question " + row.label + " is already on line " +
                         std::to_string(it->second));
      continue;
    }
    seen[row.label] = rec.line;
    auto q = byNumber.find(row.question);
    if (q == byNumber.end()) {
      r.faults.push_back(at + "the paper has no question " + std::to_string(row.question));
      continue;
    }
    CheckRow(row, rec.cells, *q->second, at, r);
    r.key.rows.push_back(row);
  }
  std::vector<std::string> missing;
  for (const PaperQuestion& q : paper.questions)
    for (const std::string& l : MarkingLabels(q))
      if (!seen.count(l)) missing.push_back(l);
  if (!missing.empty())
    r.warnings.push_back("not in the key, marked by hand: question " + Joined(missing));
  if (records.empty() || (r.key.rows.empty() && r.faults.empty()))
    r.faults.push_back(where + ": no question in the key");
  return r;
}

KeyReport CheckAnswerKeyFile(const std::filesystem::path& file, const std::string& paperGbk) {
  return CheckAnswerKey(ReadUtf8OrGbkFile(file), file.string(), CheckPaper(paperGbk));
}

KeyReport ImportAnswerKey(Store& store, const std::filesystem::path& file,
                          const std::string& database, const std::string& department) {
  std::string text = ReadUtf8OrGbkFile(file);
  auto paper = store.paper(database, department);
  if (!paper)
    throw ImportError("examination " + department + " of database " + database +
                      " has no paper: import the paper first (the key is checked against it)");
  KeyReport r = CheckAnswerKey(text, file.string(), CheckPaper(*paper));
  if (!r.faults.empty()) {
    std::string msg = file.string() + ": not imported; " + std::to_string(r.faults.size()) +
                      (r.faults.size() == 1 ? " fault:" : " faults:");
    for (const std::string& f : r.faults) msg += "\n  - " + f;
    throw ImportError(msg);
  }
  store.importKey(database, department, text, file.string());
  return r;
}

}  // namespace examserver
