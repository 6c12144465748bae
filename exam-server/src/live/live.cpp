#include "live/live.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <limits>
#include <set>
#include <stdexcept>

#include "exam_server_resources.h"
#include "gbk.h"
#include "json_text.h"
#include "live/live_alerts.h"
#include "live/live_room.h"
#include "password.h"
#include "room_notices.h"
#include "util/text.h"

namespace examserver {
namespace {

constexpr auto kSessionLife = std::chrono::hours(12);

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
    throw std::runtime_error("no random bytes");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Inside the page: never closes a script element.
std::string Json(const std::string& s) { return JsonString(s, true); }

// Browser forms post UTF-8 (the pages are UTF-8).
std::string FieldText(const std::vector<FormField>& fields, const char* name) {
  const FormField* f = FindField(fields, name);
  return f ? f->value : std::string();
}

std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>"
         "<meta name=viewport content=\"width=device-width, initial-scale=1\"><title>" +
         exam::HtmlEscape(title) + "</title><style>\n" + std::string(resources::LiveCss()) + "\n" +
         std::string(resources::LiveRoomCss()) + "</style></head><body>" + body + "</body></html>";
}

std::string LoginPage(const std::string& message, bool passwordSet) {
  std::string form =
      passwordSet
          ? "<form method=post action=/invigilator/login>"
            "<p><label>监考密码 <input type=password name=password autofocus "
            "autocomplete=current-password></label></p><p><button type=submit>进入</button></p>"
            "</form>"
          : "<p>尚未设置监考密码。请在考试服务器上运行：</p>"
            "<pre>exam-server invigilator-password --data 数据文件</pre>";
  std::string msg = message.empty() ? "" : "<p id=error>" + exam::HtmlEscape(message) + "</p>";
  return Page("监考登录",
              "<header><h1>考场监控 · 监考登录</h1></header><main><section style=\"padding:"
              "12px 16px\">" +
                  msg + form + "</section></main>");
}

std::string LivePage() {
  return Page("考场监控",
              "<header><h1>考场监控</h1><span class=clock id=now>正在读取…</span>"
              "<form method=post action=/invigilator/logout><button type=submit>退出</button>"
              "</form></header><main><div id=error></div><div id=alerts></div>"
              "<div class=totals id=totals></div>" +
                  std::string(LiveRoomMarkup()) + "<div id=exams></div></main><script>\n" +
                  std::string(resources::LiveJs()) + "\n" + std::string(resources::LiveRoomJs()) +
                  "</script><script>\n" + std::string(resources::LiveAlertsJs()) + "</script>");
}

LiveReply Redirect(const std::string& to) {
  LiveReply r;
  r.status = 303;
  r.body = Page("", "<p><a href=\"" + to + "\">" + to + "</a></p>");
  r.headers.emplace_back("Location", to);
  return r;
}

LiveReply JsonReply(unsigned status, const std::string& body) {
  LiveReply r;
  r.status = status;
  r.body = body;
  r.contentType = "application/json; charset=utf-8";
  return r;
}

}  // namespace

bool Invigilator::owns(const std::string& rawPath) {
  std::string path = rawPath.substr(0, rawPath.find('?'));
  return path == kPrefix || path.rfind(std::string(kPrefix) + "/", 0) == 0;
}

std::string Invigilator::sessionCsrf(const std::string& cookie) {
  if (cookie.empty()) return "";
  std::lock_guard<std::mutex> lock(m_mutex);
  auto now = std::chrono::steady_clock::now();
  for (auto it = m_sessions.begin(); it != m_sessions.end();)
    it = it->second.expires < now ? m_sessions.erase(it) : std::next(it);
  for (const auto& [token, session] : m_sessions)
    if (SameSecret(token, cookie)) return session.csrf;
  // A session of this server before it was started again.
  std::chrono::seconds left{};
  std::string csrf = storedSession(cookie, &left);
  if (!csrf.empty()) m_sessions[cookie] = Session{now + left, csrf};
  return csrf;
}

LiveReply Invigilator::handle(const std::string& method, const std::string& rawPath,
                              const std::vector<FormField>& fields, const std::string& cookie,
                              const std::string& peer) {
  std::string path = rawPath.substr(0, rawPath.find('?'));
  bool get = method == "GET" || method == "HEAD";
  bool post = method == "POST";
  if (path == kPrefix) return Redirect("/invigilator/");
  if (path == "/invigilator/login" && post) return login(fields, peer);
  std::string csrf = sessionCsrf(cookie);
  const bool ended = path == "/invigilator/ended";
  if ((path == "/invigilator/" || ended) && get) {
    if (csrf.empty()) {
      LiveReply r;
      // The page's own refresh found its session gone: say why rather than a bare form.
      r.body =
          LoginPage(ended ? "监考会话已结束（已退出、已超过 12 小时，或数据文件中的会话已清除），"
                            "请重新登录。"
                          : "",
                    !m_room.invigilatorPasswordHash().empty());
      return r;
    }
    if (ended) return Redirect("/invigilator/");
    LiveReply r;
    r.body = LivePage();
    return r;
  }
  if (path == "/invigilator/state" && get) {
    if (csrf.empty()) return JsonReply(401, "{\"error\": \"not logged in\"}");
    return JsonReply(200, stateJson(csrf));
  }
  if (path == "/invigilator/alerts" && get) {
    if (csrf.empty()) return JsonReply(401, "{\"error\": \"not logged in\"}");
    return JsonReply(200, m_alerts ? m_alerts() : "{\"guessed\": [], \"disks\": []}");
  }
  if (path == "/invigilator/logout" && post) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sessions.erase(cookie);
    }
    forgetSession(cookie);
    LiveReply r = Redirect("/invigilator/");
    r.headers.emplace_back("Set-Cookie", std::string(kCookie) +
                                             "=; Path=/invigilator; Max-Age=0; HttpOnly; "
                                             "SameSite=Strict");
    return r;
  }
  static const std::set<std::string> kActions = {"/invigilator/reopen", "/invigilator/handin",
                                                 "/invigilator/extend", "/invigilator/message",
                                                 "/invigilator/lock",   "/invigilator/unlock"};
  if (kActions.count(path) && post) {
    if (csrf.empty()) return JsonReply(401, "{\"error\": \"not logged in\"}");
    return action(path.substr(13), fields, csrf);
  }
  LiveReply r;
  r.status = get || post ? 404 : 405;
  r.body = Page("未找到", "<main><p>没有这个地址。</p></main>");
  return r;
}

ThrottleOptions Invigilator::guessOptions() {
  ThrottleOptions o;
  o.accountInterval = std::chrono::milliseconds(0);  // one address per key: its own pace
  return o;
}

LiveReply Invigilator::login(const std::vector<FormField>& fields, const std::string& peer) {
  std::string hash = m_room.invigilatorPasswordHash();
  std::string typed = FieldText(fields, "password");
  if (hash.empty()) {
    LiveReply r;
    r.status = 403;
    r.body = LoginPage("", false);
    return r;
  }
  // Per address: one machine's guesses slow that machine down only.
  const std::string key = "invigilator\n" + peer;
  const auto wait = m_guesses.beginAccountCheck(key, peer);
  if (wait.count() > 0) {
    LiveReply r;
    r.status = 429;
    r.body = LoginPage(
        "密码错误次数过多，请 " + std::to_string((wait.count() + 999) / 1000) + " 秒后再试。",
        true);
    return r;
  }
  if (typed.empty() || !VerifyPassword(typed, hash)) {
    m_guesses.failed(key, peer);
    LiveReply r;
    r.status = 403;
    r.body = LoginPage("密码错误。", true);
    return r;
  }
  m_guesses.succeeded(key, peer);
  std::string token = RandomHex(32);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions[token] = Session{std::chrono::steady_clock::now() + kSessionLife, RandomHex(16)};
    keepSession(token, m_sessions[token].csrf,
                std::chrono::duration_cast<std::chrono::seconds>(kSessionLife));
  }
  LiveReply r = Redirect("/invigilator/");
  // The password travels once, in a form post; the session after it in an HttpOnly cookie that
  // no other site's page can send along.
  r.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + token +
                                           "; Path=/invigilator; HttpOnly; SameSite=Strict");
  return r;
}

LiveReply Invigilator::action(const std::string& what, const std::vector<FormField>& fields,
                              const std::string& csrf) {
  if (!SameSecret(FieldText(fields, "csrf"), csrf))
    return JsonReply(403, "{\"error\": \"stale page: reload it\"}");
  if (what != "reopen" && what != "handin") return roomAction(what, fields);
  std::string database = FieldText(fields, "database"), user = FieldText(fields, "user");
  if (!m_store.findCandidate(database, user))
    return JsonReply(404, "{\"error\": \"no such candidate\"}");
  if (what == "reopen") {
    bool had = m_store.reopen(database, user, "invigilator");
    return JsonReply(200, std::string("{\"reopened\": ") + (had ? "true" : "false") + "}");
  }
  m_store.markHandedIn(database, user, "invigilator", 0);
  return JsonReply(200, "{\"handed_in\": true}");
}

std::string Invigilator::stateJson(const std::string& csrf) {
  std::set<std::pair<std::string, std::string>> papers;
  for (auto& p : m_store.listPapers()) papers.insert(p);
  RoomView view;
  view.notices = m_store.roomNotices("");
  for (const LockedAccount& a : m_store.lockedAccounts(""))
    view.locked.insert({a.database, a.user});
  try {
    view.progressSeconds = std::stoll("0" + m_store.setting(kProgressSetting));
  } catch (const std::exception&) {
  }
  view.now = std::time(nullptr);
  std::string paperEnd;
  struct Totals {
    int64_t candidates = 0, loggedIn = 0, handedIn = 0, answers = 0;
    std::string json() const {
      return "{\"candidates\": " + std::to_string(candidates) +
             ", \"logged_in\": " + std::to_string(loggedIn) +
             ", \"absent\": " + std::to_string(candidates - loggedIn - handedIn) +
             ", \"handed_in\": " + std::to_string(handedIn) +
             ", \"answers\": " + std::to_string(answers) + "}";
    }
  } all;
  std::string exams;
  std::string key;
  Totals exam;
  std::string candidates;
  std::string head;
  auto flush = [&] {
    if (key.empty()) return;
    if (!exams.empty()) exams += ",";
    exams += head + ", \"totals\": " + exam.json() + ", \"candidates\": [" + candidates + "]}";
  };
  for (const RoomRow& r : m_room.rows()) {
    std::string k = r.database + '\0' + r.department;
    if (k != key) {
      flush();
      key = k;
      exam = Totals{};
      candidates.clear();
      const bool hasPaper = papers.count({r.database, r.department}) > 0;
      paperEnd = hasPaper ? m_paperEnds.of(r.database, r.department) : "";
      head = "\n{\"database\": " + Json(r.database) + ", \"department\": " + Json(r.department) +
             ", \"paper\": " + (hasPaper ? "true" : "false") + ", \"paper_end\": " + Json(paperEnd);
    }
    for (Totals* t : {&all, &exam}) {
      ++t->candidates;
      // Logged in now: handed-in candidates count apart, so that the totals add up.
      if (r.logins > 0 && !r.handIn) ++t->loggedIn;
      if (r.handIn) ++t->handedIn;
      t->answers += r.answers;
    }
    if (!candidates.empty()) candidates += ",";
    candidates +=
        "\n {\"database\": " + Json(r.database) + ", \"user\": " + Json(r.user) +
        ", \"name\": " + Json(r.name) + ", \"logins\": " + std::to_string(r.logins) +
        ", \"first_login\": " + Json(r.firstLogin) + ", \"last_login\": " + Json(r.lastLogin) +
        ", \"address\": " + Json(r.lastAddress) + ", \"answers\": " + std::to_string(r.answers) +
        ", \"batches\": " + std::to_string(r.batches) +
        ", \"last_answer_at\": " + Json(r.lastAnswerAt) + ", \"handed_in\": " +
        (r.handIn ? "{\"at\": " + Json(r.handIn->at) + ", \"how\": " + Json(r.handIn->how) + "}"
                  : std::string("null")) +
        ", \"refused_logins\": " + std::to_string(r.refusedLogins) +
        ", \"reopened_at\": " + Json(r.reopenedAt) + ", \"receipt\": " + Json(r.seal.receipt) +
        ", \"receipt_answers\": " + std::to_string(r.seal.answers) +
        ", \"posts_after_hand_in\": " + std::to_string(r.seal.postsAfter) +
        RoomCandidateJson(r, view, paperEnd) + "}";
  }
  flush();
  return "{\"now\": " + Json(LocalTimestamp()) + ", \"csrf\": " + Json(csrf) +
         ", \"totals\": " + all.json() + RoomJson(view) + ", \"exams\": [" + exams + "]}\n";
}

}  // namespace examserver
