#include "routes/exam_routes.h"

#include "live/live_alerts.h"
#include "routes/pages.h"
#include "routes/static_files.h"

namespace examserver {

ExamRoutes::ExamRoutes(Store& store, std::filesystem::path staticDir,
                       const ThrottleOptions& throttle, RequestLog& log)
    : m_store(store),
      m_room(store),
      m_invigilator(store, m_room),
      m_accounts(store, throttle, log),
      m_staticDir(std::move(staticDir)),
      m_log(log) {
  // Accounts with three wrong passwords or more lately are worth the invigilator's eye.
  m_invigilator.setAlerts([this] { return AlertsJson(m_accounts.guessedAccounts(3), m_disk); });
}

bool ExamRoutes::takesBody(const std::string& rawUrl) const {
  return rawUrl == kLoginPath || rawUrl == kInputPath || Invigilator::owns(rawUrl);
}

// Fields that are read as text, not stored as answers.
bool ExamRoutes::isShortField(const std::string& name) const {
  return name == "database" || name == "uid" || name == "runid" || name == "c1" || name == "c3" ||
         name == "c6" || name == "user" || name == "passwd";
}

// Fields of the multipart head that come before the account is complete.
bool ExamRoutes::isHeadField(const std::string& name) const {
  return name == "database" || name == "uid" || name == "runid" || name == "submit" ||
         (name.size() == 4 && name.rfind("tmp", 0) == 0 && name[3] >= '1' && name[3] <= '6');
}

std::optional<HttpReply> ExamRoutes::headRead(HttpRequest& r) {
  const FormField *db = FindField(r.fields, "database"), *uid = FindField(r.fields, "uid"),
                  *runid = FindField(r.fields, "runid");
  // Without all three here the account is checked at the end, the body held meanwhile.
  if (!db || !uid || !runid) return std::nullopt;
  AccountCheck check = m_accounts.check(db->value, uid->value, runid->value, r.peer);
  if (auto refused = accountRefusal(check)) return refused;
  r.sender = check.candidate->database + '\0' + check.candidate->user;
  r.handlerState = std::move(check);
  r.senderChecked = true;
  return std::nullopt;
}

HttpReply ExamRoutes::refusal(BodyRefusal why, uint64_t limit) {
  switch (why) {
    case BodyRefusal::UnknownPath:
      return {404, MessagePage("未找到", "没有这个地址。")};
    case BodyRefusal::TooLarge: {
      std::string size = limit >= (1u << 20) ? std::to_string(limit >> 20) + " MB"
                                             : std::to_string(limit >> 10) + " KB";
      return {413, MessagePage("提交过大", "提交的数据超过 " + size + " 的上限，未保存。")};
    }
    case BodyRefusal::FieldTooLong:
      return {413, MessagePage("提交过大", "考生号、密码或题号等字段过长，未保存。")};
    case BodyRefusal::TooManyFields:
      return {413, MessagePage("提交过大",
                               "提交的字段超过 " + std::to_string(limit) + " 个的上限，未保存。")};
    case BodyRefusal::BadFraming:
      return {400, MessagePage("请求有误", "请求头中的 Content-Length 前后不一致，未处理。")};
    case BodyRefusal::NulByte:
      return {400, MessagePage("提交格式错误", "表单字段中含有空字符（NUL），未保存。")};
    case BodyRefusal::UploadShare:
      return {429, MessagePage("提交过多", "你同时提交的附件超过 " + std::to_string(limit >> 20) +
                                               " MB，本次未保存。请等前一次提交完成后再试，"
                                               "程序会自动重新提交。")};
    case BodyRefusal::DiskLow:
      return {503, MessagePage("服务器磁盘空间不足",
                               "服务器磁盘空间不足，附件暂未保存。请稍候重试，程序会自动重新提交；"
                               "如多次失败，请举手示意监考老师。")};
    case BodyRefusal::Unreadable:
      break;
  }
  return {400, MessagePage("无法识别的提交", "提交的格式无法识别（需要表单编码），未保存。")};
}

HttpReply ExamRoutes::route(HttpRequest& r) {
  try {
    return dispatch(r);
  } catch (const std::exception& e) {
    // A failing data file still gets the client a page that says so, not a dropped connection.
    // The loadhtml path carries the password: it stays out of the log.
    std::string where =
        r.rawUrl.rfind(kLoadHtmlPrefix, 0) == 0 ? std::string(kLoadHtmlPrefix) + "..." : r.rawUrl;
    m_log.line("request failed: " + r.method + " " + where + ": " + e.what());
    return {500, MessagePage("服务器错误", "服务器暂时无法处理这个请求，请稍候重试。")};
  }
}

HttpReply ExamRoutes::dispatch(HttpRequest& r) {
  const std::string& path = r.rawUrl;
  if (r.post && r.parseError) {
    m_log.line("refused POST " + path + ": malformed body");
    return {400, MessagePage("提交格式错误", "提交的数据不完整或格式错误，未保存。")};
  }
  if (r.post && path == kLoginPath) return login(r);
  if (r.post && path == kInputPath) return input(r);
  if (Invigilator::owns(path)) {
    LiveReply live = m_invigilator.handle(r.method, path, r.fields, r.cookie, r.peer);
    // The live page and its data are never framed by another page nor read as another type.
    live.headers.emplace_back("X-Content-Type-Options", "nosniff");
    live.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    return {live.status, std::move(live.body), live.contentType, std::move(live.headers)};
  }
  if (r.method != "GET" && r.method != "HEAD")
    return {405, MessagePage("不支持", "不支持这个请求方法。")};
  if (path.rfind(kLoadHtmlPrefix, 0) == 0) return loadHtml(path, r.peer);
  if (path == "/") return {200, MessagePage("考试服务器", "考试服务器正在运行。")};
  return StaticFile(m_staticDir, path);
}

}  // namespace examserver
