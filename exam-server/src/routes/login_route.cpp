// POST /cgi-bin/login: the client's login form; the banner page on success.
#include "gbk.h"
#include "routes/exam_routes.h"
#include "routes/pages.h"

namespace examserver {

namespace {

// A refusal quotes what was typed, short, and never what the client takes for a success.
std::string Quoted(const std::string& typed) {
  std::string text = Utf8FromGbkLossy(typed.substr(0, 64));
  return text.find("LOGIN SUCCESS") == std::string::npos ? "“" + text + "”" : std::string();
}

HttpReply LoginFailed(const std::string& message) {
  return {200, MessagePage("登录失败", "登录失败：" + message)};
}

}  // namespace

HttpReply ExamRoutes::loginRefusal(const AccountCheck& check, const std::string& userWire,
                                   const std::string& databaseWire, const std::string& address) {
  std::string who = Utf8FromGbkLossy(userWire);
  switch (check.result) {
    case AccountCheck::Ok:
      break;
    case AccountCheck::UnknownDatabase:
      m_log.line("login refused (unknown database) user=" + who);
      return LoginFailed("数据库" + Quoted(databaseWire) + "不存在，请检查数据库名。");
    case AccountCheck::UnknownUser:
      m_log.line("login refused (unknown user) user=" + who);
      return LoginFailed("考生号" + Quoted(userWire) + "不存在。");
    case AccountCheck::WrongPassword:
      m_log.line("login refused (wrong password) user=" + who + " address=" + address);
      return LoginFailed("密码错误。");
    case AccountCheck::Wait:
      m_log.line("login refused (too many wrong passwords, wait) user=" + who +
                 " address=" + address);
      return LoginFailed("密码错误次数过多，请 " + std::to_string(check.waitSeconds) +
                         " 秒后再试。");
    case AccountCheck::Locked:
      m_log.line("login refused (account locked) user=" + who + " address=" + address);
      return LoginFailed("考生号已被监考老师锁定，请举手示意监考老师。");
  }
  return LoginFailed("密码错误。");  // not reached: called for refusals only
}

HttpReply ExamRoutes::login(HttpRequest& r) {
  const FormField* user = FindField(r.fields, "user");
  const FormField* passwd = FindField(r.fields, "passwd");
  const FormField* database = FindField(r.fields, "database");
  if (!user || !passwd || !database || user->value.empty())
    return LoginFailed("请填写考生号、密码和数据库。");
  AccountCheck check = m_accounts.check(database->value, user->value, passwd->value, r.peer);
  if (check.result != AccountCheck::Ok)
    return loginRefusal(check, user->value, database->value, r.peer);
  const Candidate& c = *check.candidate;
  // A candidate whose hand-in was accepted comes back only when the invigilator reopens him: a
  // second run of the client starts from an empty paper and would hand in empty answers.
  if (auto done = m_store.handIn(c.database, c.user)) {
    m_store.recordLogin(c.database, c.user, r.peer, true);
    m_log.line("login refused (handed in) user=" + Utf8FromGbkLossy(user->value));
    return LoginFailed("你已于 " + done->at +
                       " 交卷，不能再次登录。如需继续作答，请联系监考老师。");
  }
  m_store.recordLogin(c.database, c.user, r.peer, false);
  m_log.line("login ok database=" + c.database + " user=" + c.user);
  // The banner's password goes into the client's later URLs and posts: in GBK like the page,
  // also when the form came in UTF-8.
  return {200, LoginSuccessPage(GbkFromUtf8Lossy(c.name), GbkFromUtf8Lossy(check.password),
                                GbkFromUtf8Lossy(c.department), LoginTimeNow())};
}

}  // namespace examserver
