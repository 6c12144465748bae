#include "report/report.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "admin.h"
#include "answers/answer_given.h"
#include "gbk.h"
#include "paper_check.h"
#include "report/export_text.h"
#include "report/grades.h"
#include "report/late_answers.h"
#include "report/marks.h"
#include "report/report_policy.h"
#include "room.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/utf8.h"

namespace examserver {

using exam::AppendUtf8;
using exam::AsciiLower;
using exam::PercentEncode;

namespace {

namespace fs = std::filesystem;

std::string Esc(const std::string& utf8) { return exam::HtmlEscape(utf8); }
std::string U(const std::string& gbk) { return Utf8FromGbkLossy(gbk); }
constexpr std::string_view kBlanks = " \t\r\n";
// The report's file names stay short: a question prefix comes before them.
constexpr size_t kFileNameLength = 80;

// Runs of blanks and line breaks become one blank; a paragraph break stays a line break.
std::string Squeeze(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r') {
      blank = true;
    } else if (c == '\n') {
      if (!out.empty() && out.back() != '\n') out += '\n';
      blank = false;
    } else {
      if (blank && !out.empty() && out.back() != '\n') out += ' ';
      blank = false;
      out += c;
    }
  }
  return Trim(out, kBlanks);
}

std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    static const std::map<std::string, std::string> named = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    long code = -1;
    if (auto it = named.find(name); it != named.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    if (name.size() > 1 && name[0] == '#') {
      char* end = nullptr;
      code = (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, &end, 16)
                                                : std::strtol(name.c_str() + 1, &end, 10);
      if (!end || *end || code <= 0 || code > 0x10FFFF) code = -1;
    }
    if (code < 0) {
      out += '&';
      continue;
    }
    AppendUtf8(out, static_cast<char32_t>(code));
    i = semi;
  }
  return out;
}

// Attributes of one tag's text (after its name), names lower-cased; a bare attribute gets "".
std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;  // the name
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
      ++i;
    size_t start = i;
    while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])))
      ++i;
    std::string name = AsciiLower(tag.substr(start, i - start));
    if (name.empty()) break;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char q = tag[i++];
        size_t end = tag.find(q, i);
        value = tag.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? tag.size() : end + 1;
      } else {
        size_t s2 = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(s2, i - s2);
      }
    }
    out.emplace(name, DecodeEntities(value));
  }
  return out;
}

// The text of markup: tags dropped (scripts and styles with their content), entities decoded,
// block ends as line breaks.
std::string TextOf(const std::string& html) {
  std::string out;
  std::string low = AsciiLower(html);
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      out += html.substr(i, next == std::string::npos ? std::string::npos : next - i);
      i = next == std::string::npos ? html.size() : next;
      continue;
    }
    size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    std::string name =
        low.substr(i + 1, std::min(end, low.find_first_of(" \t\r\n/>", i + 1)) - i - 1);
    if (name == "script" || name == "style" || name == "textarea" || name == "select") {
      size_t close = low.find("</" + name, end);
      i = close == std::string::npos ? html.size() : low.find('>', close);
      i = i == std::string::npos ? html.size() : i + 1;
      continue;
    }
    if (low.compare(i, 4, "<!--") == 0) {
      size_t close = html.find("-->", i);
      i = close == std::string::npos ? html.size() : close + 3;
      continue;
    }
    if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div" ||
        name == "li" || name == "tr" || name.rfind("h", 0) == 0)
      out += '\n';
    i = end + 1;
  }
  return Squeeze(DecodeEntities(out));
}

const std::string kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : text) {
    size_t v = kB64.find(c);
    if (v == std::string::npos) continue;
    buf = (buf << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kB64[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> DrawingOf(const std::string& text) {
  std::string t = Trim(text, kBlanks);
  if (t.size() < 10) return std::nullopt;
  for (char c : t)
    if (kB64.find(c) == std::string::npos && c != '=' && c != '\r' && c != '\n')
      return std::nullopt;
  std::string gif = Base64Decode(t);
  if (gif.rfind("GIF87a", 0) != 0 && gif.rfind("GIF89a", 0) != 0) return std::nullopt;
  return gif;
}

// A folder or file name from an identifier: path separators, dots in front and control
// characters cannot make it leave its folder.
std::string Segment(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    bool bad = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
               c == '"' || c == '<' || c == '>' || c == '|';
    out += bad ? '_' : static_cast<char>(c);
  }
  while (!out.empty() && (out[0] == '.' || out[0] == ' ')) out[0] = '_';
  return out.empty() ? "_" : out;
}

// A spreadsheet takes a cell that begins with one of these for a formula: candidates' text is
// kept as text.
std::string CellText(const std::string& s) {
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) return "'" + s;
  return s;
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ImportError(p.string() + ": cannot be written");
}

// A relative link: folders kept, every other byte but letters and digits escaped.
std::string Href(const std::string& relative) { return PercentEncode(relative, "._-/"); }

std::string KindsZh(const PaperQuestion& q) {
  std::vector<std::string> k;
  if (q.singleChoice) k.push_back("单选");
  if (q.multipleChoice) k.push_back("多选");
  if (q.fields) k.push_back("填空");
  if (q.upload) k.push_back("上传附件");
  if (q.pad) k.push_back("手写");
  if (q.editable && !q.pad) k.push_back("自由作答");
  if (q.mime) k.push_back("图文（MIME）");
  std::string out;
  for (auto& s : k) out += (out.empty() ? "" : "、") + s;
  return out.empty() ? "其他" : out;
}

std::string FrameOf(const std::string& htmlUtf8, const char* cls) {
  // The candidate's markup (and the paper's) is shown in a frame without scripts or access to
  // the report, as the page looked, with nothing in it able to act or reach another host.
  return std::string("<iframe class=") + cls + " sandbox srcdoc=\"" +
         Esc("<!DOCTYPE html><meta charset=utf-8>" + ReportPolicyMeta() +
             "<style>body{font-family:sans-serif;"
             "font-size:14px;margin:6px}</style>" +
             htmlUtf8) +
         "\"></iframe>";
}

const char* kReportStyle = R"CSS(
body { font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; color: #1d2733;
  max-width: 1000px; margin: 0 auto; padding: 16px; background: #f6f7f9; }
h1 { font-size: 22px; margin: 0 0 6px; }
.who { display: grid; grid-template-columns: max-content 1fr; gap: 2px 14px; margin: 8px 0 16px;
  background: #fff; padding: 10px 14px; border-radius: 8px; }
.who dt { color: #56616e; } .who dd { margin: 0; }
.q { background: #fff; border-radius: 8px; padding: 10px 14px; margin: 0 0 14px;
  box-shadow: 0 1px 2px #0002; }
.q h2 { font-size: 16px; margin: 0 0 6px; } .q h2 small { font-weight: normal; color: #56616e; }
.label { color: #56616e; font-size: 13px; margin: 8px 0 2px; }
iframe { width: 100%; border: 1px solid #d5dbe2; border-radius: 4px; background: #fff;
  resize: vertical; }
iframe.question { height: 9em; } iframe.answer { height: 12em; }
.summary { background: #eef5ee; border-radius: 4px; padding: 6px 10px; white-space: pre-wrap; }
.summary.none { background: #f5eeee; color: #8a2f2f; }
.opt { display: inline-block; background: #1f7a3a; color: #fff; border-radius: 4px;
  padding: 0 8px; margin-right: 6px; font-weight: 600; }
img.drawing { border: 1px solid #9aa6b4; background: #fff; image-rendering: pixelated; }
img.attached { max-width: 100%; border: 1px solid #d5dbe2; }
.score { margin-top: 8px; color: #56616e; }
)CSS";

struct Examination {
  std::string database, department;
  std::optional<PaperReport> paper;
  std::vector<Candidate> candidates;
};

using CandidateKey = std::pair<std::string, std::string>;    // database, user
using ExaminationKey = std::pair<std::string, std::string>;  // database, department

// A stored answer as the report keeps it while it is written.
struct Kept {
  StoredAnswer a;  // for a file: answer holds the first bytes only
  std::string savedAs;
  size_t size = 0;
};

// The marking table's cells of one question, gathered while its section is written.
struct MarkingCells {
  std::string kind, options, optionText, typed, attachment, drawing, received, late;
  std::vector<std::string> fields;
};

// Where the report's head takes the candidate's total, known once every question is marked.
const std::string kTotalPlace = "<!--total-->";

// The start of the files a question's answer leaves: q007-doc1207.
std::string QuestionFilePrefix(int number, const std::string& docNoUtf8) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "q%03d-doc", number);
  return prefix + AsciiFileName(docNoUtf8.empty() ? "none" : docNoUtf8, kFileNameLength);
}

// Head of a report page; the title is markup already.
std::string PageStart(const std::string& title) {
  return "<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>" + ReportPolicyMeta() +
         "<meta name=viewport content=\"width=device-width, initial-scale=1\"><title>" + title +
         "</title><style>" + kReportStyle + "</style></head><body>";
}

std::string HandInStatus(const RoomRow* rr) {
  if (rr && rr->handIn)
    return "已交卷 " + rr->handIn->at + (rr->handIn->how == "invigilator" ? "（监考标记）" : "");
  if (rr && rr->batches > 0) return "已收到答卷，未确认交卷";
  if (rr && rr->logins > 0) return "已登录，未交卷";
  return "未登录";
}

std::string MarkingTableHead() {
  return "\xEF\xBB\xBF"  // the mark that tells a spreadsheet it is UTF-8
         "数据库,考试,考生号,姓名,题号,doc_no,题型,作答,所选选项,选项原文,作答文字,附件,"
         "手写图,收到时间,交卷时间,迟交,交卷回执,交卷后又提交,得分,评分方式,满分\r\n";
}

// One candidate's report.html, and the candidate's rows of the marking table.
class CandidateReport {
 public:
  CandidateReport(const Examination& e, const Candidate& c, const std::string& examFolder,
                  const fs::path& candDir, std::string& table, ExamMarking& marks,
                  const LateRule& late)
      : m_late(late),
        m_e(e),
        m_c(c),
        m_examFolder(examFolder),
        m_userFolder(Segment(c.user)),
        m_candDir(candDir),
        m_table(table),
        m_marks(marks) {}

  void head(const RoomRow* rr, const std::string& status, size_t answered);
  void section(const PaperQuestion* q, const std::string& docNoGbk, const Kept* kept);
  std::string page() const;

 private:
  void question(const PaperQuestion& q);
  void answer(const Kept& kept, const std::string& filePrefix, MarkingCells& cells);
  void fileAnswer(const Kept& kept, MarkingCells& cells);
  void readAnswer(const StoredAnswer& a, const std::string& filePrefix, MarkingCells& cells);
  std::vector<MarkedUnit> markingRows(const PaperQuestion* q, const std::string& docNo,
                                      const MarkingCells& cells);

  void sealHead(const RoomRow* rr);

  const LateRule& m_late;
  std::string m_examDay;
  HandInSeal m_seal;
  const Examination& m_e;
  const Candidate& m_c;
  const std::string& m_examFolder;
  const std::string m_userFolder;
  const fs::path& m_candDir;
  std::string& m_table;
  ExamMarking& m_marks;
  std::string m_handedAt;
  std::string m_html;
  // The question whose section is being written (nullptr for one the paper lacks).
  const PaperQuestion* m_q = nullptr;
};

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
                              const Kept* kept) {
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

void CandidateReport::answer(const Kept& kept, const std::string& filePrefix, MarkingCells& cells) {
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

void CandidateReport::fileAnswer(const Kept& kept, MarkingCells& cells) {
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
              Base64Encode(reading.drawingGif) + "\" alt=\"手写答案\"></p><p><a href=\"" +
              Href(name) + "\">" + Esc(name) + "</a></p>";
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
  for (const MarkedUnit& u : units)
    m_table += CsvField(m_e.database) + "," + CsvField(m_e.department) + "," + CsvField(m_c.user) +
               "," + CsvField(m_c.name) + "," + u.label + "," + CsvField(docNo) + "," +
               CsvField(q ? KindsZh(*q) : "") + "," + CsvField(u.state) + "," +
               CsvField(CellText(u.options)) + "," + CsvField(CellText(u.optionText)) + "," +
               CsvField(CellText(u.typed)) + "," + CsvField(cells.attachment) + "," +
               CsvField(cells.drawing) + "," + CsvField(cells.received) + "," +
               CsvField(m_handedAt) + "," + CsvField(cells.late) + "," + CsvField(m_seal.receipt) +
               "," + (m_seal.postsAfter > 0 ? std::to_string(m_seal.postsAfter) : "") + "," +
               (u.mark ? FormatMark(*u.mark) : "") + "," + MarkHowText(u.how) + "," +
               (u.points ? FormatMark(*u.points) : "") + "\r\n";
  return units;
}

// The export's reports: index.html, and per examination its marking table and a report per
// candidate.
class ReportWriter {
 public:
  ReportWriter(Store& store, const fs::path& dir, const std::string& database)
      : m_store(store), m_dir(dir), m_database(database) {}
  size_t write();

 private:
  void gatherExaminations();
  void keepAnswers();
  void keep(const StoredAnswer& a);
  void writeExamination(const Examination& e);
  void writeCandidate(const Examination& e, const Candidate& c, const std::string& examFolder,
                      std::string& table, ExamMarking& marks);

  Store& m_store;
  const fs::path& m_dir;
  const std::string& m_database;
  std::map<CandidateKey, RoomRow> m_roomRows;
  std::map<ExaminationKey, Examination> m_exams;
  std::map<CandidateKey, std::string> m_departmentOf;
  // Question numbers by examination, then doc_no (GBK as received).
  std::map<ExaminationKey, std::map<std::string, int>> m_questionOf;
  // Current answers by candidate, then doc_no (GBK as received).
  std::map<CandidateKey, std::map<std::string, Kept>> m_answers;
  std::string m_index;
  size_t m_reports = 0;
  int m_lateAfter = kDefaultLateAfterMinutes;
};

size_t ReportWriter::write() {
  for (RoomRow& r : Room(m_store).rows()) m_roomRows[{r.database, r.user}] = r;
  m_lateAfter = LateAfterMinutes(m_store);
  gatherExaminations();
  keepAnswers();
  fs::create_directories(m_dir);
  m_index = PageStart("答卷导出") + "<h1>答卷导出</h1><p>导出时间：" + LocalTimestamp() + "</p>" +
            MarkingLegendHtml();
  for (auto& [key, e] : m_exams) writeExamination(e);
  m_index += "</body></html>\n";
  WriteBytes(m_dir / "index.html", m_index);
  return m_reports;
}

void ReportWriter::gatherExaminations() {
  for (const Candidate& c : m_store.listCandidates(m_database)) {
    Examination& e = m_exams[{c.database, c.department}];
    e.database = c.database;
    e.department = c.department;
    e.candidates.push_back(c);
  }
  for (auto& [key, e] : m_exams)
    if (auto content = m_store.paper(e.database, e.department)) e.paper = CheckPaper(*content);
  for (auto& [key, e] : m_exams) {
    for (const Candidate& c : e.candidates) m_departmentOf[{c.database, c.user}] = c.department;
    if (e.paper)
      for (const PaperQuestion& q : e.paper->questions)
        m_questionOf[key][GbkFromUtf8Lossy(q.docNo)] = q.number;
  }
}

void ReportWriter::keepAnswers() {
  m_store.forEachAnswer(false, m_database, [&](const StoredAnswer& a) { keep(a); });
}

// Attachments go to their files as they are read, so that they need not all be in memory at
// once.
void ReportWriter::keep(const StoredAnswer& a) {
  Kept k;
  k.a = a;
  if (a.kind == "file") {
    const std::string& department = m_departmentOf[{a.database, a.user}];
    auto& numbers = m_questionOf[{a.database, department}];
    auto n = numbers.find(a.docNo);
    k.savedAs = QuestionFilePrefix(n == numbers.end() ? 0 : n->second, U(a.docNo)) + "-" +
                SafeFileName(U(a.fileName), kFileNameLength);
    WriteBytes(m_dir / Segment(a.database + "-" + department) / Segment(a.user) / k.savedAs,
               a.answer);
    k.size = a.answer.size();
    k.a.answer = a.answer.substr(0, 16);
  }
  m_answers[{a.database, a.user}][a.docNo] = std::move(k);
}

void ReportWriter::writeExamination(const Examination& e) {
  std::string examFolder = Segment(e.database + "-" + e.department);
  fs::create_directories(m_dir / examFolder);
  std::string table = MarkingTableHead();
  m_index += "<div class=q><h2>考试 " + Esc(e.department) + " <small>数据库 " + Esc(e.database) +
             (e.paper ? "" : " · 没有试卷") + "</small></h2><p><a href=\"" +
             Href(examFolder + "/marking.csv") + "\">评分表 marking.csv</a></p><ul>";
  ExamMarking marks(m_store, e.database, e.department, e.paper ? &*e.paper : nullptr);
  for (const Candidate& c : e.candidates) writeCandidate(e, c, examFolder, table, marks);
  m_index += "</ul>" + ExaminationMarkingHtml(marks, examFolder) + "</div>";
  WriteBytes(m_dir / examFolder / "marking.csv", table);
  WriteGrades(marks, m_dir / examFolder);
}

void ReportWriter::writeCandidate(const Examination& e, const Candidate& c,
                                  const std::string& examFolder, std::string& table,
                                  ExamMarking& marks) {
  std::string userFolder = Segment(c.user);
  fs::path candDir = m_dir / examFolder / userFolder;
  fs::create_directories(candDir);
  const RoomRow* rr = nullptr;
  if (auto it = m_roomRows.find({c.database, c.user}); it != m_roomRows.end()) rr = &it->second;
  auto& mine = m_answers[{c.database, c.user}];
  std::string status = HandInStatus(rr);
  marks.startCandidate(c.user, c.name);
  const LateRule late{e.paper ? ReadableEndTime(e.paper->endTime) : "", m_lateAfter};
  CandidateReport report(e, c, examFolder, candDir, table, marks, late);
  report.head(rr, status, mine.size());
  std::set<std::string> shown;
  if (e.paper) {
    for (const PaperQuestion& q : e.paper->questions) {
      std::string docGbk = GbkFromUtf8Lossy(q.docNo);
      auto it = mine.find(docGbk);
      shown.insert(docGbk);
      report.section(&q, docGbk, it == mine.end() ? nullptr : &it->second);
    }
  }
  // Nothing stored is left out: answers under a doc_no the paper does not have come last.
  for (auto& [doc, k] : mine)
    if (!shown.count(doc)) report.section(nullptr, doc, &k);
  WriteBytes(candDir / "report.html", report.page());
  ++m_reports;
  m_index +=
      "<li><a href=\"" + Href(examFolder + "/" + userFolder + "/report.html") + "\">" +
      Esc(c.name + "（" + c.user + "）") + "</a> · " + Esc(status) + " · " +
      std::to_string(mine.size()) + " 题 · 总分 " + FormatMark(marks.current().total) +
      (marks.current().unmarked > 0 ? "（" + std::to_string(marks.current().unmarked) + " 项未评）"
                                    : "") +
      "</li>";
}

}  // namespace

namespace {

// A text paper's ticked inputs: group name and value run together, one blank after each.
std::vector<std::string> TextPaperOptions(const std::string& rest) {
  std::vector<std::string> options;
  size_t p = 0;
  while (p < rest.size()) {
    size_t e = rest.find(' ', p);
    std::string tok = rest.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (tok.rfind("C2", 0) == 0 && tok.size() > 2) tok = tok.substr(2);
    if (!tok.empty()) options.push_back(tok);
    p = e == std::string::npos ? rest.size() : e + 1;
  }
  return options;
}

// The fields of an answer's markup, read as the candidate left them.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : m_text(text), m_low(AsciiLower(text)) {}
  // False when the markup has no field at all.
  bool read(std::vector<std::string>& options, std::vector<std::string>& typed);
  const std::vector<std::string>& fields() const { return m_fields; }

 private:
  void input(const std::string& tag, std::vector<std::string>& options,
             std::vector<std::string>& typed);
  // The element's content after its start tag (ending at end) up to closeTag.
  std::string content(size_t end, const char* closeTag) const;
  void selected(const std::string& inner, std::vector<std::string>& typed) const;

  const std::string& m_text;
  const std::string m_low;
  bool m_anyField = false;
  std::vector<std::string> m_fields;  // every text field's value, empty ones too
};

// The ">" that closes the tag opened at i: one inside a quoted value (a typed "<b>") does not.
size_t TagClose(const std::string& s, size_t i) {
  char quote = 0;
  for (size_t k = i + 1; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens a value only right after "=".
      if (s[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return k;
    }
  }
  return std::string::npos;
}

bool FieldReader::read(std::vector<std::string>& options, std::vector<std::string>& typed) {
  size_t i = 0;
  while ((i = m_low.find('<', i)) != std::string::npos) {
    size_t end = TagClose(m_low, i);
    if (end == std::string::npos) break;
    std::string lowTag = m_low.substr(i + 1, end - i - 1);
    if (lowTag.rfind("input", 0) == 0 &&
        (lowTag.size() == 5 || std::isspace(static_cast<unsigned char>(lowTag[5])))) {
      input(m_text.substr(i + 1, end - i - 1), options, typed);
    } else if (lowTag.rfind("textarea", 0) == 0) {
      m_anyField = true;
      std::string text = Trim(DecodeEntities(content(end, "</textarea")), kBlanks);
      if (!text.empty()) typed.push_back(text);
      m_fields.push_back(text);
    } else if (lowTag.rfind("select", 0) == 0) {
      m_anyField = true;
      size_t before = typed.size();
      selected(content(end, "</select"), typed);
      m_fields.push_back(typed.size() > before ? typed.back() : "");
    }
    i = end + 1;
  }
  return m_anyField;
}

void FieldReader::input(const std::string& tag, std::vector<std::string>& options,
                        std::vector<std::string>& typed) {
  auto a = Attributes(tag);
  std::string type = AsciiLower(a.count("type") ? a["type"] : "text");
  if (type == "radio" || type == "checkbox") {
    m_anyField = true;
    if (a.count("checked")) options.push_back(Trim(a["value"], kBlanks));
  } else if (type == "text" || type == "search" || type == "number" || type == "") {
    m_anyField = true;
    if (!Trim(a["value"], kBlanks).empty()) typed.push_back(Trim(a["value"], kBlanks));
    m_fields.push_back(Trim(a["value"], kBlanks));
  }
}

std::string FieldReader::content(size_t end, const char* closeTag) const {
  size_t close = m_low.find(closeTag, end);
  return m_text.substr(end + 1, close == std::string::npos ? std::string::npos : close - end - 1);
}

// The selected options of a select element's content: their values, or their labels.
void FieldReader::selected(const std::string& inner, std::vector<std::string>& typed) const {
  std::string lowInner = AsciiLower(inner);
  for (size_t o = lowInner.find("<option"); o != std::string::npos;
       o = lowInner.find("<option", o + 1)) {
    size_t oe = lowInner.find('>', o);
    if (oe == std::string::npos) break;
    auto a = Attributes(inner.substr(o + 1, oe - o - 1));
    if (!a.count("selected")) continue;
    size_t next = lowInner.find('<', oe);
    std::string label =
        Trim(DecodeEntities(inner.substr(
                 oe + 1, next == std::string::npos ? std::string::npos : next - oe - 1)),
             kBlanks);
    typed.push_back(a.count("value") ? a["value"] : label);
  }
}

}  // namespace

AnswerReading ReadAnswer(const std::string& answerGbk, bool textPaper) {
  AnswerReading r;
  std::string text = U(answerGbk);
  if (auto gif = DrawingOf(answerGbk)) {
    r.drawingGif = *gif;
    return r;
  }
  // A two-view pad page: the page's markup, then the drawing; the markup is read as any other.
  std::string markup, drawing;
  if (exam::PadDrawingOf(answerGbk, markup, drawing)) {
    r.drawingGif = drawing;
    text = U(markup);
  }
  std::string trimmed = Trim(text, kBlanks);
  if (trimmed.rfind("c2=", 0) == 0 && trimmed.find('<') == std::string::npos) {
    // The ticks, then what was typed into fields as "NAME=text ": that is typed text, not an
    // option (the client writes the ticks first).
    std::string rest = trimmed.substr(3);
    size_t typedAt = rest.find('=');
    if (typedAt != std::string::npos) {
      typedAt = rest.rfind(' ', typedAt);
      typedAt = typedAt == std::string::npos ? 0 : typedAt + 1;
      r.typed = Squeeze(rest.substr(typedAt));
      rest.resize(typedAt);
    }
    r.options = TextPaperOptions(rest);
    return r;
  }
  if (textPaper) {
    r.typed = Squeeze(text);
    return r;
  }
  if (text.find('<') == std::string::npos) {
    r.typed = Squeeze(DecodeEntities(text));
    return r;
  }
  r.html = text;
  std::vector<std::string> typed;
  FieldReader reader(text);
  bool anyField = reader.read(r.options, typed);
  r.fields = reader.fields();
  if (!anyField) {
    r.typed = TextOf(text);  // an editable page: the page is the answer
  } else {
    for (auto& t : typed) r.typed += (r.typed.empty() ? "" : "\n") + t;
  }
  return r;
}

std::string OptionLetters(const std::vector<std::string>& options) {
  std::string out;
  for (const std::string& o : options) {
    std::string t = Trim(o, kBlanks);
    size_t sp = t.find_first_of(" \t");
    std::string first = sp == std::string::npos ? t : t.substr(0, sp);
    // "A." or "A、" written after the letter is not part of its name.
    while (!first.empty() && (first.back() == '.' || first.back() == ')')) first.pop_back();
    if (first.empty()) continue;
    out += (out.empty() ? "" : " ") + first;
  }
  return out;
}

size_t WriteReports(Store& store, const fs::path& dir, const std::string& database) {
  return ReportWriter(store, dir, database).write();
}

}  // namespace examserver
