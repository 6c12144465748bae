#include "report/candidate_report.h"

#include "answers/answer_given.h"
#include "gbk.h"
#include "report/answer_reading.h"
#include "report/grades.h"
#include "report/report_page.h"
#include "util/base64.h"
#include "util/text.h"

namespace examserver {

namespace {

std::string Esc(const std::string& utf8) { return exam::HtmlEscape(utf8); }
std::string U(const std::string& gbk) { return Utf8FromGbkLossy(gbk); }

// Where the report's head takes the candidate's total, known once every question is marked.
const std::string kTotalPlace = "<!--total-->";

}  // namespace

void CandidateReport::head(const RoomRow* rr, const std::string& status, size_t answered) {
  m_handedAt = rr && rr->handIn ? rr->handIn->at : "";
  m_html = PageStart(Esc(m_c.name + "（" + m_c.user + "） · 考试 " + m_c.department)) + "<h1>" +
           Esc(m_c.name) + "（" + Esc(m_c.user) + "）</h1><dl class=who><dt>考试</dt><dd>" +
           Esc(m_c.department) + "</dd><dt>数据库</dt><dd>" + Esc(m_c.database) +
           "</dd><dt>交卷</dt><dd>" + Esc(status) + "</dd>";
  if (rr && rr->logins > 0)
    m_html += "<dt>登录</dt><dd>" + Esc(rr->lastLogin) + "，工作站 " + Esc(rr->lastAddress) +
              (rr->logins > 1 ? "（共 " + std::to_string(rr->logins) + " 次）" : "") + "</dd>";
  sealHead(rr);
  m_html += "<dt>已存答卷</dt><dd>" + std::to_string(answered) + " 题" +
            (m_e.paper ? "，试卷共 " + std::to_string(m_e.paper->questions.size()) + " 题" : "") +
            "</dd></dl>" + kTotalPlace;
}

std::string CandidateReport::page() const {
  std::string html = m_html;
  html.replace(html.find(kTotalPlace), kTotalPlace.size(), CandidateTotalHtml(m_marks.current()));
  return html + "</body></html>\n";
}

// The hand-in's receipt, what was refused after it, and the day the end time falls on.
void CandidateReport::sealHead(const RoomRow* rr) {
  if (!rr) return;
  m_examDay = rr->firstLogin;
  m_seal = rr->seal;
  if (rr->handIn && !m_seal.receipt.empty())
    m_html += "<dt>交卷回执</dt><dd class=receipt>" + Esc(m_seal.receipt) + "（服务器共保存 " +
              std::to_string(m_seal.answers) + " 题）</dd>";
  else
    m_seal.receipt.clear();
  if (m_seal.postsAfter > 0)
    m_html += "<dt>交卷后又提交</dt><dd>" + std::to_string(m_seal.postsAfter) +
              " 次（已拒绝，答卷未改）</dd>";
}

void CandidateReport::section(const PaperQuestion* q, const std::string& docNoGbk,
                              const KeptAnswer* kept) {
  std::string number = q ? std::to_string(q->number) : "";
  std::string docNo = q ? q->docNo : U(docNoGbk);
  m_html += "<div class=q id=\"q" + Esc(number.empty() ? "x" + docNo : number) + "\"><h2>" +
            (q ? "第" + number + "题" : "试卷中没有的题目") + " <small>doc_no " +
            Esc(docNo.empty() ? "（空）" : docNo) + (q ? " · " + KindsZh(*q) : "") +
            "</small></h2>";
  if (q) question(*q);
  m_q = q;
  MarkingCells cells;
  m_html += "<div class=label>考生的答案</div>";
  if (!kept) {
    m_html += "<div class=\"summary none\">未作答（服务器没有收到这道题的答卷）</div>";
    cells.kind = "未作答";
  } else {
    answer(*kept, QuestionFilePrefix(q ? q->number : 0, docNo), cells);
  }
  m_html += MarkLineHtml(markingRows(q, docNo, cells)) + "</div>";
}

void CandidateReport::question(const PaperQuestion& q) {
  m_html += "<div class=label>题目</div>";
  if (q.mime)
    m_html += "<div class=summary>图文题（MIME 格式），原题请在试卷中查看。</div>";
  else
    m_html += FrameOf(U(m_e.paper->twoView ? q.questionPart : q.answerPart), "question");
}

void CandidateReport::answer(const KeptAnswer& kept, const std::string& filePrefix,
                             MarkingCells& cells) {
  const StoredAnswer& a = kept.a;
  cells.received = a.receivedAt;
  if (a.kind == "file") {
    fileAnswer(kept, cells);
  } else if (a.kind == "path") {
    cells.kind = "仅路径";
    cells.typed = U(a.answer);
    m_html +=
        "<div class=\"summary "
        "none\">这道题随附件一起提交，服务器只收到了考生电脑上的答卷文件路径，"
        "没有答案内容：" +
        Esc(cells.typed) + "</div>";
  } else {
    readAnswer(a, filePrefix, cells);
  }
  std::string late;
  if (auto minutes = MinutesLate(m_late, m_examDay, a.receivedAt)) {
    cells.late = "迟交 " + std::to_string(*minutes) + " 分钟";
    late = "（<b>迟交</b>：结束时间 " + Esc(m_late.endTime) + " 之后 " + std::to_string(*minutes) +
           " 分钟才收到）";
  }
  m_html += "<div class=label>收到时间 " + Esc(a.receivedAt) + late + "</div>";
}

void CandidateReport::fileAnswer(const KeptAnswer& kept, MarkingCells& cells) {
  cells.kind = "附件";
  const std::string& name = kept.savedAs;
  cells.attachment = m_examFolder + "/" + m_userFolder + "/" + name;
  m_html += "<div class=summary>附件：<a href=\"" + Href(name) + "\">" + Esc(name) +
            "</a>（原文件名 " + Esc(U(kept.a.fileName)) + "，" + std::to_string(kept.size) +
            " 字节）</div>";
  const std::string& b = kept.a.answer;
  if (b.rfind("\x89PNG", 0) == 0 || b.rfind("GIF8", 0) == 0 || b.rfind("\xFF\xD8\xFF", 0) == 0)
    m_html += "<p><img class=attached src=\"" + Href(name) + "\" alt=\"附件\"></p>";
}

// A text answer: the options ticked and the text typed, a drawing, or both (a two-view pad
// page keeps its markup before the drawing). Answered or blank on the client's own rule.
void CandidateReport::readAnswer(const StoredAnswer& a, const std::string& filePrefix,
                                 MarkingCells& cells) {
  AnswerReading reading = ReadAnswer(a.answer, m_e.paper && m_e.paper->textPaper);
  const std::string pagePart = m_q ? m_q->answerPart : std::string();
  const bool given = exam::AnswerGiven(a.answer, pagePart);
  std::string drawingMarkup, gif;
  if (exam::PadDrawingOf(a.answer, drawingMarkup, gif) &&
      exam::VisibleText(drawingMarkup) == exam::VisibleText(pagePart))
    reading.typed.clear();  // the page's own instruction, not the candidate's words
  cells.options = OptionLetters(reading.options);
  for (auto& o : reading.options) cells.optionText += (cells.optionText.empty() ? "" : "；") + o;
  cells.typed = given ? reading.typed : "";
  cells.fields = reading.fields;
  if (!reading.drawingGif.empty() && exam::DrawingHasInk(reading.drawingGif)) {
    cells.kind = "手写";
    std::string name = filePrefix + "-drawing.gif";
    WriteBytes(m_candDir / name, reading.drawingGif);
    cells.drawing = m_examFolder + "/" + m_userFolder + "/" + name;
    m_html += "<p><img class=drawing src=\"data:image/gif;base64," +
              exam::Base64Encode(reading.drawingGif, exam::Base64Lines::OneLine) +
              "\" alt=\"手写答案\"></p><p><a href=\"" + Href(name) + "\">" + Esc(name) + "</a></p>";
    if (!cells.typed.empty()) m_html += "<div class=summary>" + Esc(cells.typed) + "</div>";
    return;
  }
  cells.kind = given ? "已作答" : "空白";
  std::string sum;
  if (!reading.options.empty()) {
    sum += "所选：";
    for (auto& o : reading.options) sum += "<span class=opt>" + Esc(o) + "</span>";
  }
  if (!cells.typed.empty()) sum += (sum.empty() ? "" : "\n") + Esc(cells.typed);
  m_html += sum.empty() ? "<div class=\"summary none\">答卷是空白的</div>"
                        : "<div class=summary>" + sum + "</div>";
  if (!reading.html.empty()) {
    m_html += "<div class=label>考生看到的答题页</div>";
    m_html += FrameOf(reading.html, "answer");
  }
}

// One row per question, or per field of a question with several, marked where it can be.
std::vector<MarkedUnit> CandidateReport::markingRows(const PaperQuestion* q,
                                                     const std::string& docNo,
                                                     const MarkingCells& cells) {
  AnswerSummary summary{cells.kind != "未作答", cells.kind,  cells.options,
                        cells.optionText,       cells.typed, cells.fields};
  std::vector<MarkedUnit> units = m_marks.mark(m_c.user, q, summary);
  const MarkingRowOwner owner{m_e.database, m_e.department, m_c.user, m_c.name, m_handedAt, m_seal};
  for (const MarkedUnit& u : units)
    m_table += MarkingTableRow(owner, docNo, q ? KindsZh(*q) : "", cells, u);
  return units;
}

}  // namespace examserver
