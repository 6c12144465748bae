// GET /cgi-bin/loadhtml/database/kind/user/password[/examid:department]: the candidate page
// (kind userMsg) and the paper (kind exampaper), both behind the candidate's password.
#include <cstring>

#include "gbk.h"
#include "routes/exam_routes.h"
#include "routes/pages.h"
#include "store/hand_in_seal.h"

namespace examserver {

using exam::PercentDecode;

namespace {

// The address's parts, still percent-encoded.
struct LoadHtmlPath {
  std::string database, kind, user, password, department;
  bool paper() const { return kind == "exampaper"; }
};

// The parts of the address after the prefix, or the reply to an address that is not one.
std::optional<HttpReply> SplitLoadHtml(const std::string& rest, LoadHtmlPath& out) {
  size_t a = rest.find('/');
  size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
  size_t c = b == std::string::npos ? b : rest.find('/', b + 1);
  if (c == std::string::npos) return HttpReply{404, MessagePage("未找到", "地址不完整。")};
  out.database = rest.substr(0, a);
  out.kind = rest.substr(a + 1, b - a - 1);
  out.user = rest.substr(b + 1, c - b - 1);
  out.password = rest.substr(c + 1);
  if (out.paper()) {
    size_t e = out.password.find("/examid:");
    if (e == std::string::npos) return HttpReply{404, MessagePage("未找到", "地址缺少 examid。")};
    out.department = out.password.substr(e + 8);
    out.password.resize(e);
  } else if (out.kind != "userMsg") {
    return HttpReply{404, MessagePage("未找到", "没有这个地址。")};
  }
  return std::nullopt;
}

bool DecodeAll(LoadHtmlPath& p) {
  for (std::string* part : {&p.database, &p.user, &p.password, &p.department}) {
    auto decoded = PercentDecode(*part, false);
    if (!decoded) return false;
    *part = std::move(*decoded);
  }
  return true;
}

HttpReply Forbidden(const std::string& message) { return {403, MessagePage("无权访问", message)}; }

HttpReply AccountForbidden(const AccountCheck& check) {
  if (check.result == AccountCheck::Wait)
    return Forbidden("密码错误次数过多，请 " + std::to_string(check.waitSeconds) + " 秒后再试。");
  if (check.result == AccountCheck::Locked)
    return Forbidden("考生号已被监考老师锁定，请举手示意监考老师。");
  return Forbidden("考生号或密码错误。");
}

}  // namespace

HttpReply ExamRoutes::loadHtml(const std::string& rawPath, const std::string& address) {
  LoadHtmlPath path;
  if (auto bad = SplitLoadHtml(rawPath.substr(std::strlen(kLoadHtmlPrefix)), path)) return *bad;
  if (!DecodeAll(path)) return {400, MessagePage("地址错误", "地址编码错误。")};
  // The path carries the password: guesses through it are slowed down like logins.
  AccountCheck check = m_accounts.check(path.database, path.user, path.password, address);
  if (check.result != AccountCheck::Ok) {
    m_log.line(std::string(path.paper() ? "paper" : "candidate page") +
               " refused user=" + Utf8FromGbkLossy(path.user) + " address=" + address);
    return AccountForbidden(check);
  }
  const Candidate& cand = *check.candidate;
  // A handed-in candidate gets neither: a client started again would answer an empty paper.
  if (auto done = m_store.handIn(cand.database, cand.user)) {
    m_log.line(std::string(path.paper() ? "paper" : "candidate page") +
               " refused (handed in) user=" + cand.user + " address=" + address);
    return Forbidden(AfterHandInMessage(done->at));
  }
  if (path.paper()) return paper(cand, path.department);
  bool ready = m_store.paper(cand.database, cand.department).has_value();
  // The stored number, not the path's bytes: a browser's address bar sends UTF-8.
  return {200, CandidatePage(GbkFromUtf8Lossy(cand.user), cand.name, cand.department, cand.database,
                             ready)};
}

HttpReply ExamRoutes::paper(const Candidate& cand, const std::string& departmentWire) {
  // Only the candidate's own examination: another examination's paper stays unseen.
  bool own = false;
  for (const std::string& d : WireReadings(departmentWire)) own = own || d == cand.department;
  if (!own) {
    m_log.line("paper of another examination refused user=" + cand.user);
    return Forbidden("这不是你报考的考试。");
  }
  std::optional<std::string> content = m_store.paper(cand.database, cand.department);
  if (!content) {
    m_log.line("paper not found database=" + cand.database + " user=" + cand.user);
    return {404, MessagePage("没有试卷", "没有找到这门考试的试卷。")};
  }
  m_log.line("paper sent database=" + cand.database + " user=" + cand.user +
             " bytes=" + std::to_string(content->size()));
  // A candidate who logs in late or again learns his extra time and the messages at once.
  return {200, CandidateNotices(m_store, m_paperEnds, cand) + std::move(*content)};
}

}  // namespace examserver
