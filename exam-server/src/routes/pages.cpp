#include "routes/pages.h"

#include "gbk.h"
#include "store/store.h"
#include "util/text.h"

namespace examserver {

std::string LoginTimeNow() { return LocalTime("%Y%m%d%H%M%S"); }

std::string LoginSuccessPage(const std::string& nameGbk, const std::string& passwordGbk,
                             const std::string& deptGbk, const std::string& loginTime) {
  return "<html><head><meta charset=gbk></head><body>ZEPHRAN LOGIN SUCCESS! uname=" + nameGbk +
         "+" + passwordGbk + ",dept=" + deptGbk + ",time=" + loginTime + "," +
         GbkFromUtf8Lossy("<p>登录成功，正在加载试卷。</p>") + "</body></html>";
}

std::string MessagePage(const std::string& title, const std::string& message) {
  return GbkFromUtf8Lossy("<html><head><meta charset=gbk><title>" + exam::HtmlEscape(title) +
                          "</title></head><body><p>" + exam::HtmlEscape(message) +
                          "</p></body></html>");
}

std::string CandidatePage(const std::string& userGbk, const std::string& nameUtf8,
                          const std::string& deptUtf8, const std::string& databaseUtf8,
                          bool paperReady) {
  std::string head = GbkFromUtf8Lossy(
      "<html><head><meta charset=gbk><title>考生信息</title></head><body>"
      "<h3>考生信息</h3><table><tr><td>考生号：</td><td>");
  std::string rest = "</td></tr><tr><td>姓名：</td><td>" + exam::HtmlEscape(nameUtf8) +
                     "</td></tr><tr><td>考试：</td><td>" + exam::HtmlEscape(deptUtf8) +
                     "</td></tr><tr><td>数据库：</td><td>" + exam::HtmlEscape(databaseUtf8) +
                     "</td></tr><tr><td>试卷：</td><td>" + (paperReady ? "已就绪" : "尚未导入") +
                     "</td></tr></table></body></html>";
  return head + exam::HtmlEscape(userGbk) + GbkFromUtf8Lossy(rest);
}

}  // namespace examserver
