#include "report/grades.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "admin/admin.h"
#include "report/export_text.h"
#include "util/percent.h"
#include "util/text.h"

namespace examserver {

namespace fs = std::filesystem;

namespace {

std::string Esc(const std::string& utf8) { return exam::HtmlEscape(utf8); }

std::string Href(const std::string& relative) { return exam::PercentEncode(relative, "._-/"); }

void WriteText(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ImportError(p.string() + ": cannot be written");
}

std::string MarkCell(const MarkedUnit* u) { return u && u->mark ? FormatMark(*u->mark) : ""; }

void WriteGradesCsv(const ExamMarking& m, const fs::path& file) {
  std::string out = "\xEF\xBB\xBF考生号,姓名";
  for (const auto& [label, q] : m.labels()) out += "," + CsvField(GradeHeading(label));
  out += ",总分,未评\r\n";
  for (const ExamMarking::CandidateMarks& c : m.candidates()) {
    out += CsvField(SheetCell(c.user)) + "," + CsvField(SheetCell(c.name));
    for (const auto& [label, q] : m.labels()) {
      auto it = c.units.find(label);
      out += "," + MarkCell(it == c.units.end() ? nullptr : &it->second);
    }
    out += "," + FormatMark(c.total) + "," + std::to_string(c.unmarked) + "\r\n";
  }
  WriteText(file, out);
}

void WriteGradesXlsx(const ExamMarking& m, const fs::path& file) {
  lxw_workbook* book = workbook_new(file.string().c_str());
  if (!book) throw ImportError(file.string() + ": cannot be written");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "成绩");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_col_t col = 0;
  worksheet_write_string(sheet, 0, col++, "考生号", bold);
  worksheet_write_string(sheet, 0, col++, "姓名", bold);
  for (const auto& [label, q] : m.labels())
    worksheet_write_string(sheet, 0, col++, GradeHeading(label).c_str(), bold);
  worksheet_write_string(sheet, 0, col++, "总分", bold);
  worksheet_write_string(sheet, 0, col, "未评", bold);
  lxw_row_t row = 1;
  for (const ExamMarking::CandidateMarks& c : m.candidates()) {
    col = 0;
    // Written as strings, never read as formulas: no guard needed here.
    worksheet_write_string(sheet, row, col++, c.user.c_str(), nullptr);
    worksheet_write_string(sheet, row, col++, c.name.c_str(), nullptr);
    for (const auto& [label, q] : m.labels()) {
      auto it = c.units.find(label);
      if (it != c.units.end() && it->second.mark)
        worksheet_write_number(sheet, row, col, *it->second.mark, nullptr);
      ++col;
    }
    worksheet_write_number(sheet, row, col++, c.total, nullptr);
    worksheet_write_number(sheet, row, col, c.unmarked, nullptr);
    ++row;
  }
  worksheet_freeze_panes(sheet, 1, 2);
  if (workbook_close(book) != LXW_NO_ERROR)
    throw ImportError(file.string() + ": cannot be written");
}

// How many candidates chose each option of one choice question, with the blank and the missing.
struct Distribution {
  std::vector<std::pair<std::string, int>> bars;  // option letter or 空白 / 未作答, count
  std::set<std::string> right;
  double markSum = 0;
  int marked = 0;
};

Distribution Count(const ExamMarking& m, const std::string& label, const PaperQuestion& q) {
  Distribution d;
  std::map<std::string, int> counts;
  std::vector<std::string> order = OfferedOptions(q);
  int blank = 0, missing = 0;
  for (const ExamMarking::CandidateMarks& c : m.candidates()) {
    auto it = c.units.find(label);
    if (it == c.units.end()) continue;
    const MarkedUnit& u = it->second;
    if (u.mark) {
      d.markSum += *u.mark;
      ++d.marked;
    }
    if (u.state == "未作答") {
      ++missing;
      continue;
    }
    if (u.options.empty()) ++blank;
    size_t p = 0;
    while (p < u.options.size()) {
      size_t e = u.options.find(' ', p);
      std::string l = u.options.substr(p, e == std::string::npos ? std::string::npos : e - p);
      if (!l.empty() && counts[l]++ == 0 && std::find(order.begin(), order.end(), l) == order.end())
        order.push_back(l);  // an option the paper does not offer (the paper changed)
      p = e == std::string::npos ? u.options.size() : e + 1;
    }
  }
  for (const std::string& l : order) d.bars.emplace_back(l, counts[l]);
  d.bars.emplace_back("空白", blank);
  d.bars.emplace_back("未作答", missing);
  if (const KeyRow* row = m.key().find(label)) d.right = row->options;
  return d;
}

std::string BarChart(const Distribution& d, int candidates) {
  const int rowHeight = 24, labelWidth = 64, barWidth = 240;
  int height = static_cast<int>(d.bars.size()) * rowHeight + 8;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=img width=\"" +
                    std::to_string(labelWidth + barWidth + 90) + "\" height=\"" +
                    std::to_string(height) +
                    "\" font-family=\"Noto Sans CJK SC, Microsoft YaHei, sans-serif\" "
                    "font-size=\"13\">";
  int y = 4;
  for (const auto& [what, count] : d.bars) {
    bool right = d.right.count(what) > 0;
    bool other = what == "空白" || what == "未作答";
    int w = candidates > 0 ? count * barWidth / candidates : 0;
    std::string fill = right ? "#1f7a3a" : other ? "#b8c0c8" : "#5d7fa3";
    svg += "<text x=\"" + std::to_string(labelWidth - 8) + "\" y=\"" + std::to_string(y + 16) +
           "\" text-anchor=\"end\" fill=\"#1d2733\">" + Esc(what) + (right ? " ✓" : "") +
           "</text><rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(std::max(w, count > 0 ? 2 : 0)) +
           "\" height=\"18\" rx=\"3\" fill=\"" + fill + "\"><title>" + Esc(what) + "：" +
           std::to_string(count) + " 人</title></rect><text x=\"" +
           std::to_string(labelWidth + std::max(w, 2) + 6) + "\" y=\"" + std::to_string(y + 16) +
           "\" fill=\"#56616e\">" + std::to_string(count) + " 人</text>";
    y += rowHeight;
  }
  return svg + "</svg>";
}

std::string RightText(const std::set<std::string>& right) {
  std::string out;
  for (const std::string& l : right) out += (out.empty() ? "" : " ") + l;
  return out;
}

}  // namespace

std::string SheetCell(const std::string& text) {
  if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
    return "'" + text;
  return text;
}

std::string GradeHeading(const std::string& label) {
  size_t paren = label.find('(');
  return "第" + label.substr(0, paren) + "题" +
         (paren == std::string::npos ? std::string() : label.substr(paren));
}

void WriteGrades(const ExamMarking& marking, const fs::path& examDir) {
  WriteGradesCsv(marking, examDir / "grades.csv");
  WriteGradesXlsx(marking, examDir / "grades.xlsx");
}

std::string MarkingLegendHtml() {
  return "<div class=q><h2>评分表里的说明</h2><dl class=who>"
         "<dt>已作答</dt><dd>服务器收到了这道题的答卷，里面有所选的选项或写下的文字</dd>"
         "<dt>空白</dt><dd>收到了这道题的答卷，但既没有选项也没有文字（多半是看过题目而没有作答）"
         "</dd><dt>未作答</dt><dd>服务器没有这道题的答卷（没有打开过这道题，或还没有交卷）</dd>"
         "<dt>自动</dt><dd>按导入的标准答案评出的分</dd>"
         "<dt>人工</dt><dd>老师在评分表里给的分（exam-server import-marks），优先于自动评分</dd>"
         "<dt>未评</dt><dd>还没有分：标准答案没有这道题的答案，也还没有人工评分</dd></dl></div>";
}

std::string ExaminationMarkingHtml(const ExamMarking& m, const std::string& examFolderHref) {
  std::string html = "<p><a href=\"" + Href(examFolderHref + "/grades.csv") +
                     "\">成绩表 grades.csv</a> · <a href=\"" +
                     Href(examFolderHref + "/grades.xlsx") + "\">grades.xlsx</a></p>";
  if (!m.hasKey())
    html += "<p>没有导入标准答案（exam-server import-key）：每道题都等待人工评分。</p>";
  for (const std::string& f : m.keyFaults())
    html += "<p>标准答案与现在的试卷不符：" + Esc(f) + "</p>";
  int n = static_cast<int>(m.candidates().size());
  bool any = false;
  for (const auto& [label, q] : m.labels()) {
    if (!q->singleChoice && !q->multipleChoice) continue;
    if (!any) html += "<h3>选择题：全班的选择（共 " + std::to_string(n) + " 人）</h3>";
    any = true;
    Distribution d = Count(m, label, *q);
    const KeyRow* row = m.key().find(label);
    html +=
        "<figure class=dist id=\"dist" + Esc(label) + "\"><figcaption>第" + Esc(label) + "题" +
        (q->multipleChoice ? "（多选）" : "（单选）") +
        (d.right.empty() ? "" : " · 正确答案 " + Esc(RightText(d.right))) +
        (row && row->points > 0 && d.marked > 0 ? " · 平均 " + FormatMark(d.markSum / d.marked) +
                                                      " / " + FormatMark(row->points) + " 分"
                                                : "") +
        "</figcaption>" + BarChart(d, n) + "</figure>";
  }
  return html;
}

std::string CandidateTotalHtml(const ExamMarking::CandidateMarks& c) {
  std::string out = "<div class=summary id=total>总分：<b>" + FormatMark(c.total) + "</b>";
  if (c.fullMarksKnown && c.fullMarks > 0) out += " / 满分 " + FormatMark(c.fullMarks);
  out += c.unmarked > 0 ? "（还有 " + std::to_string(c.unmarked) + " 项未评）" : "（全部已评）";
  return out + "</div>";
}

std::string MarkLineHtml(const std::vector<MarkedUnit>& units) {
  std::string out;
  for (const MarkedUnit& u : units) {
    std::string who = u.how == MarkHow::Hand ? "人工，" + u.handSource : MarkHowText(u.how);
    out += "<div class=score>" + (units.size() > 1 ? Esc(GradeHeading(u.label)) + " " : "") +
           "得分：" + (u.mark ? "<b>" + FormatMark(*u.mark) + "</b>" : std::string("________")) +
           (u.points ? " / " + FormatMark(*u.points) : "") + "（" + Esc(who) + "）</div>";
  }
  return out;
}

}  // namespace examserver
