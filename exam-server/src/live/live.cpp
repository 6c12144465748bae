#include "live/live.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <limits>
#include <set>
#include <stdexcept>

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

const char* kStyle = R"CSS(
:root { font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; color: #1d2733; }
body { margin: 0; background: #f3f5f8; }
header { background: #234a7d; color: #fff; padding: 10px 16px; display: flex;
  flex-wrap: wrap; align-items: baseline; gap: 4px 16px; }
header h1 { font-size: 20px; margin: 0; font-weight: 600; }
header .clock { opacity: .85; font-size: 14px; }
header form { margin-left: auto; }
header button { background: transparent; color: #fff; border: 1px solid #fff8; border-radius: 4px;
  padding: 3px 10px; cursor: pointer; }
main { padding: 12px 16px 40px; max-width: 1280px; margin: 0 auto; }
.totals { display: grid; grid-template-columns: repeat(auto-fit, minmax(120px, 1fr)); gap: 10px;
  margin: 4px 0 16px; }
.total { background: #fff; border-radius: 8px; padding: 10px 12px; box-shadow: 0 1px 2px #0002; }
.total b { display: block; font-size: 26px; }
.total span { font-size: 13px; color: #56616e; }
.total.done b { color: #1f7a3a; } .total.absent b { color: #a33; }
section { background: #fff; border-radius: 8px; box-shadow: 0 1px 2px #0002; margin-bottom: 18px;
  overflow: hidden; }
section h2 { font-size: 17px; margin: 0; padding: 10px 12px; background: #e6ecf4; }
section h2 small { font-weight: normal; color: #56616e; margin-left: 8px; }
table { border-collapse: collapse; width: 100%; font-size: 14px; }
th, td { text-align: left; padding: 7px 10px; border-top: 1px solid #e3e7ec; vertical-align: top; }
th { background: #f7f9fb; font-weight: 600; color: #3b4654; white-space: nowrap; }
.state { display: inline-block; border-radius: 10px; padding: 1px 8px; font-size: 13px;
  white-space: nowrap; }
.s-absent { background: #f1f2f4; color: #6b7480; }
.s-in { background: #e4efff; color: #1e4f94; }
.s-partial { background: #fff2d6; color: #8a5a00; }
.s-done { background: #dcf3e3; color: #1f7a3a; }
.warn { color: #b3261e; font-size: 13px; }
.muted { color: #8a939e; }
td button { font-size: 13px; padding: 3px 8px; border-radius: 4px; border: 1px solid #9aa6b4;
  background: #fff; cursor: pointer; }
#error { color: #b3261e; margin: 8px 0; }
.alert { background: #fde8e6; color: #8c1d18; border-radius: 8px; padding: 10px 12px; }
section.guessed h2 { background: #fde8e6; color: #8c1d18; }
@media (max-width: 720px) {
  thead { display: none; }
  table, tbody, tr, td { display: block; width: auto; }
  tr { border-top: 1px solid #d5dbe2; padding: 6px 0; }
  td { border: 0; padding: 3px 12px; }
  td::before { content: attr(data-label) "："; color: #6b7480; }
  td.name::before { content: none; }
  td.name { font-weight: 600; font-size: 15px; }
}
)CSS";

const char* kScript = R"JS(
'use strict';
const STATE_TEXT = {absent: '未登录', in: '已登录，答题中', partial: '已收到答卷，未确认交卷',
  done: '已交卷'};
let csrf = '';
function el(tag, attrs, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const k of kids) e.append(k);
  return e;
}
function cell(label, ...kids) { return el('td', {'data-label': label}, ...kids); }
function stateOf(c) {
  if (c.handed_in) return 'done';
  if (c.batches > 0) return 'partial';
  if (c.logins > 0) return 'in';
  return 'absent';
}
function clock(t) { return t ? t.slice(11) : ''; }
async function act(what, c) {
  const text = what === 'reopen'
    ? '允许 ' + c.name + '（' + c.user + '）重新登录？\n他再次交卷时，新的答卷会替换已交的答卷（旧答卷仍保存在历史中）。'
    : '把 ' + c.name + '（' + c.user + '）标记为已交卷？之后他不能再登录，除非重新开放。';
  if (!confirm(text)) return;
  const body = new URLSearchParams({database: c.database, user: c.user, csrf});
  const r = await fetch('/invigilator/' + what, {method: 'POST', body, credentials: 'same-origin'});
  if (!r.ok) document.getElementById('error').textContent = '操作失败：' + (await r.text());
  refresh();
}
function render(s) {
  csrf = s.csrf;
  document.getElementById('now').textContent = '刷新于 ' + s.now;
  const t = s.totals;
  const totals = document.getElementById('totals');
  totals.replaceChildren(
    ...[['考生', t.candidates, ''], ['已登录', t.logged_in, ''], ['未登录', t.absent, 'absent'],
        ['已交卷', t.handed_in, 'done'], ['已存答卷（题）', t.answers, '']]
      .map(([label, n, cls]) => el('div', {class: 'total ' + cls, 'data-total': label},
                                    el('b', {}, String(n)), el('span', {}, label))));
  const exams = document.getElementById('exams');
  exams.replaceChildren(...s.exams.map(x => {
    const rows = x.candidates.map(c => {
      const st = stateOf(c);
      const status = cell('状态', el('span', {class: 'state s-' + st}, STATE_TEXT[st]));
      if (c.handed_in)
        status.append(' ', clock(c.handed_in.at),
                      c.handed_in.how === 'invigilator' ? '（监考标记）' : '');
      if (c.handed_in && c.receipt)
        status.append(el('div', {class: 'receipt'}, '回执 ' + c.receipt + '（' + c.receipt_answers + ' 题）'));
      if (c.refused_logins > 0)
        status.append(el('div', {class: 'warn'}, '交卷后又尝试登录 ' + c.refused_logins + ' 次（已拒绝）'));
      if (c.posts_after_hand_in > 0)
        status.append(el('div', {class: 'warn'}, '交卷后又提交 ' + c.posts_after_hand_in + ' 次（已拒绝）'));
      lockNote(c, status);
      if (c.reopened_at && !c.handed_in)
        status.append(el('div', {class: 'muted'}, '已于 ' + clock(c.reopened_at) + ' 重新开放'));
      const actions = cell('操作');
      if (c.handed_in) {
        const b = el('button', {type: 'button', class: 'reopen'}, '重新开放');
        b.onclick = () => act('reopen', c);
        actions.append(b);
      } else if (c.batches > 0) {
        const b = el('button', {type: 'button', class: 'handin'}, '标记为已交卷');
        b.onclick = () => act('handin', c);
        actions.append(b);
      }
      roomButtons(c, actions);
      return el('tr', {'data-user': c.user},
        el('td', {class: 'name', 'data-label': '考生'}, c.name + '（' + c.user + '）'),
        status,
        cell('登录', c.logins ? clock(c.last_login) + (c.logins > 1 ? '（共 ' + c.logins + ' 次）' : '')
                              : el('span', {class: 'muted'}, '—')),
        cell('工作站', c.address || el('span', {class: 'muted'}, '—')),
        cell('已存答卷', String(c.answers) + ' 题'),
        cell('最后提交', c.last_answer_at ? clock(c.last_answer_at) : el('span', {class: 'muted'}, '—')),
        progressCell(c), endCell(c),
        actions);
    });
    const head = el('tr', {}, ...['考生', '状态', '登录', '工作站', '已存答卷', '最后提交', '最后进度', '结束时间', '操作']
                                   .map(h => el('th', {}, h)));
    const h2 = el('h2', {}, '考试 ' + x.department,
         el('small', {}, '数据库 ' + x.database + ' · 考生 ' + x.totals.candidates + ' · 已交卷 ' +
                         x.totals.handed_in + (x.paper ? '' : ' · 尚未导入试卷')));
    examExtras(x, h2);
    return el('section', {'data-exam': x.department}, h2,
      el('table', {}, el('thead', {}, head), el('tbody', {}, ...rows)));
  }));
}
async function refresh() {
  try {
    const r = await fetch('/invigilator/state', {credentials: 'same-origin', cache: 'no-store'});
    if (r.status === 401) { location.href = '/invigilator/ended'; return; }
    const s = await r.json();
    render(s);
    renderRoom(s);
    document.getElementById('error').textContent = '';
  } catch (e) {
    document.getElementById('error').textContent = '无法连接考试服务器，稍后自动重试。';
  }
}
refresh();
setInterval(refresh, 3000);
)JS";

std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html lang=zh-CN><head><meta charset=utf-8>"
         "<meta name=viewport content=\"width=device-width, initial-scale=1\"><title>" +
         exam::HtmlEscape(title) + "</title><style>" + kStyle + LiveRoomStyle() +
         "</style></head><body>" + body + "</body></html>";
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
                  std::string(LiveRoomMarkup()) + "<div id=exams></div></main><script>" +
                  std::string(kScript) + LiveRoomScript() + "</script><script>" + kAlertsScript +
                  "</script>");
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
    bool had = m_room.reopen(database, user, "invigilator");
    return JsonReply(200, std::string("{\"reopened\": ") + (had ? "true" : "false") + "}");
  }
  m_room.markHandedIn(database, user, "invigilator", 0);
  return JsonReply(200, "{\"handed_in\": true}");
}

std::string Invigilator::stateJson(const std::string& csrf) {
  std::set<std::pair<std::string, std::string>> papers;
  for (auto& p : m_store.listPapers()) papers.insert(p);
  RoomView view;
  view.notices = m_room.notices("");
  for (const LockedAccount& a : m_store.lockedAccounts(""))
    view.locked.insert({a.database, a.user});
  try {
    view.progressSeconds = std::stoll("0" + m_room.setting(kProgressSetting));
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
