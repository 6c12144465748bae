#pragma once
// What marking gives back: the grade book (grades.csv and grades.xlsx, one row per candidate),
// the totals in the reports, and per question the class's choices in index.html.
#include <filesystem>
#include <string>
#include <vector>

#include "report/marks.h"

namespace examserver {

// A spreadsheet takes a cell that begins with one of = + - @ tab CR for a formula: such text is
// kept as text behind a leading "'".
std::string SheetCell(const std::string& text);

// Column heads of the grade book: "第3题", "第3题(1)".
std::string GradeHeading(const std::string& label);

// Writes examDir/grades.csv (UTF-8 with a byte-order mark) and examDir/grades.xlsx.
void WriteGrades(const ExamMarking& marking, const std::filesystem::path& examDir);

// index.html: what 已作答, 空白 and 未作答 mean.
std::string MarkingLegendHtml();
// index.html, per examination: the links to the grade book, and for every choice question how
// many candidates chose each option, as a bar chart.
std::string ExaminationMarkingHtml(const ExamMarking& marking, const std::string& examFolderHref);
// report.html: a candidate's total, and the mark line under one question.
std::string CandidateTotalHtml(const ExamMarking::CandidateMarks& c);
std::string MarkLineHtml(const std::vector<MarkedUnit>& units);

}  // namespace examserver
