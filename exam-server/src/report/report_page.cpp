#include "report/report_page.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "admin/admin.h"
#include "exam_server_resources.h"
#include "report/export_text.h"
#include "report/report_policy.h"
#include "util/percent.h"
#include "util/text.h"

namespace examserver {

namespace fs = std::filesystem;

namespace {

std::string Esc(const std::string& utf8) { return exam::HtmlEscape(utf8); }

}  // namespace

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

void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw ImportError(p.string() + ": cannot be written");
}

std::string Href(const std::string& relative) { return exam::PercentEncode(relative, "._-/"); }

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

std::string QuestionFilePrefix(int number, const std::string& docNoUtf8) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "q%03d-doc", number);
  return prefix + AsciiFileName(docNoUtf8.empty() ? "none" : docNoUtf8, kFileNameLength);
}

std::string PageStart(const std::string& title) {
  return "<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>" + ReportPolicyMeta() +
         "<meta name=viewport content=\"width=device-width, initial-scale=1\"><title>" + title +
         "</title><style>\n" + std::string(resources::ReportCss()) + "</style></head><body>";
}

std::string HandInStatus(const RoomRow* rr) {
  if (rr && rr->handIn)
    return "已交卷 " + rr->handIn->at + (rr->handIn->how == "invigilator" ? "（监考标记）" : "");
  if (rr && rr->batches > 0) return "已收到答卷，未确认交卷";
  if (rr && rr->logins > 0) return "已登录，未交卷";
  return "未登录";
}

}  // namespace examserver
