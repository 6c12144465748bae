#include "report/marking_table.h"

#include "report/export_text.h"

namespace examserver {

namespace {

// A spreadsheet takes a cell that begins with one of these for a formula: candidates' text is
// kept as text.
std::string CellText(const std::string& s) {
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) return "'" + s;
  return s;
}

}  // namespace

std::string MarkingTableHead() {
  return "\xEF\xBB\xBF"  // the mark that tells a spreadsheet it is UTF-8
         "数据库,考试,考生号,姓名,题号,doc_no,题型,作答,所选选项,选项原文,作答文字,附件,"
         "手写图,收到时间,交卷时间,迟交,交卷回执,交卷后又提交,得分,评分方式,满分\r\n";
}

std::string MarkingTableRow(const MarkingRowOwner& o, const std::string& docNo,
                            const std::string& kinds, const MarkingCells& cells,
                            const MarkedUnit& u) {
  return CsvField(o.database) + "," + CsvField(o.department) + "," + CsvField(o.user) + "," +
         CsvField(o.name) + "," + u.label + "," + CsvField(docNo) + "," + CsvField(kinds) + "," +
         CsvField(u.state) + "," + CsvField(CellText(u.options)) + "," +
         CsvField(CellText(u.optionText)) + "," + CsvField(CellText(u.typed)) + "," +
         CsvField(cells.attachment) + "," + CsvField(cells.drawing) + "," +
         CsvField(cells.received) + "," + CsvField(o.handedAt) + "," + CsvField(cells.late) + "," +
         CsvField(o.seal.receipt) + "," +
         (o.seal.postsAfter > 0 ? std::to_string(o.seal.postsAfter) : "") + "," +
         (u.mark ? FormatMark(*u.mark) : "") + "," + MarkHowText(u.how) + "," +
         (u.points ? FormatMark(*u.points) : "") + "\r\n";
}

}  // namespace examserver
