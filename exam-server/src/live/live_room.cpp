#include "live/live_room.h"

#include "json_text.h"
#include "room_notices.h"

namespace examserver {

namespace {
std::string Json(const std::string& s) { return JsonString(s, true); }
}  // namespace

int64_t SecondsSince(const std::string& timestamp, std::time_t now) {
  std::tm tm{};
  if (timestamp.size() < 19 ||
      std::sscanf(timestamp.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  if (at == static_cast<std::time_t>(-1)) return -1;
  return now > at ? static_cast<int64_t>(now - at) : 0;
}

bool PostsOverdue(const RoomRow& row, const RoomView& view) {
  if (view.progressSeconds <= 0 || row.handIn || row.logins == 0) return false;
  // The login counts as the first sign of life: a client that never posted after it is
  // overdue too.
  const std::string& last = row.lastAnswerAt > row.lastLogin ? row.lastAnswerAt : row.lastLogin;
  const int64_t age = SecondsSince(last, view.now);
  return age > 2 * view.progressSeconds;
}

std::string RoomCandidateJson(const RoomRow& row, const RoomView& view,
                              const std::string& paperEnd) {
  const auto mine = NoticesFor(view.notices, row.database, row.user);
  const int64_t extra = ExtraMinutes(mine);
  const std::string end = paperEnd.empty() ? "" : ShiftedEnd(paperEnd, extra);
  const int64_t since = row.lastAnswerAt.empty() ? -1 : SecondsSince(row.lastAnswerAt, view.now);
  return ", \"locked\": " +
         std::string(view.locked.count({row.database, row.user}) ? "true" : "false") +
         ", \"extra_minutes\": " + std::to_string(extra) + ", \"end\": " + Json(end) +
         ", \"since_post\": " + std::to_string(since) +
         ", \"overdue\": " + (PostsOverdue(row, view) ? "true" : "false");
}

std::string RoomJson(const RoomView& view) {
  std::string messages;
  for (const RoomNotice& n : view.notices) {
    if (n.kind != "message") continue;
    if (!messages.empty()) messages += ",";
    messages += "\n {\"id\": " + std::to_string(n.id) + ", \"at\": " + Json(n.at) +
                ", \"database\": " + Json(n.database) + ", \"user\": " + Json(n.user) +
                ", \"text\": " + Json(n.text) + "}";
  }
  return ", \"progress_seconds\": " + std::to_string(view.progressSeconds) + ", \"messages\": [" +
         messages + "]";
}

}  // namespace examserver

namespace examserver {

const char* LiveRoomMarkup() {
  return R"HTML(<section id=room><h2>考场 <small id=room-clock></small></h2>
<div class=room-body>
<p class=room-line><label>延长时间 <input id=extend-minutes type=number min=1 max=600 value=10>
分钟</label> <span class=muted id=progress-note></span></p>
<form id=message-form class=room-line><label>发送消息给 <select id=message-to></select></label>
<input id=message-text maxlength=500 placeholder="例如：第3题题目有误，请忽略第2小题">
<button type=submit>发送</button></form>
<ol id=messages class=messages></ol></div></section>)HTML";
}

const char* LiveRoomStyle() {
  return R"CSS(
.room-body { padding: 8px 12px 10px; font-size: 14px; }
.room-line { margin: 6px 0; display: flex; flex-wrap: wrap; gap: 6px; align-items: center; }
#extend-minutes { width: 4.5em; }
#message-text { flex: 1 1 240px; min-width: 0; padding: 4px; }
.messages { margin: 6px 0 0; padding-left: 22px; color: #3b4654; }
.messages li { margin: 2px 0; }
.locked { font-weight: 600; }
.overdue { font-weight: 600; }
section h2 button { font-size: 13px; margin-left: 8px; font-weight: normal; }
)CSS";
}

const char* LiveRoomScript() {
  return R"JS(
'use strict';
function minutesWanted() {
  const v = parseInt(document.getElementById('extend-minutes').value, 10);
  return v >= 1 && v <= 600 ? v : 10;
}
async function roomPost(what, params, question) {
  if (question && !confirm(question)) return false;
  const body = new URLSearchParams(Object.assign({csrf}, params));
  const r = await fetch('/invigilator/' + what, {method: 'POST', body, credentials: 'same-origin'});
  if (!r.ok) document.getElementById('error').textContent = '操作失败：' + (await r.text());
  refresh();
  return r.ok;
}
function ago(sec) {
  if (sec < 0) return null;
  if (sec < 60) return sec + ' 秒前';
  if (sec < 3600) return Math.floor(sec / 60) + ' 分钟前';
  return Math.floor(sec / 3600) + ' 小时前';
}
function progressCell(c) {
  const td = cell('最后进度', ago(c.since_post) || el('span', {class: 'muted'}, '—'));
  if (c.overdue) td.append(el('div', {class: 'warn overdue'}, '超过两个间隔未收到'));
  return td;
}
function endCell(c) {
  const td = cell('结束时间', c.end || el('span', {class: 'muted'}, '—'));
  if (c.extra_minutes) td.append(el('div', {class: 'muted'}, '已延长 ' + c.extra_minutes + ' 分钟'));
  return td;
}
function lockNote(c, status) {
  if (c.locked) status.append(el('div', {class: 'warn locked'}, '考生号已锁定'));
}
function roomButtons(c, actions) {
  const n = minutesWanted();
  const who = c.name + '（' + c.user + '）';
  if (!c.handed_in) {
    const ext = el('button', {type: 'button', class: 'extend'}, '延长 ' + n + ' 分钟');
    ext.onclick = () => roomPost('extend', {database: c.database, user: c.user, minutes: n},
                                 '给 ' + who + ' 延长 ' + n + ' 分钟？');
    actions.append(' ', ext);
  }
  const lk = el('button', {type: 'button', class: c.locked ? 'unlock' : 'lock'},
                c.locked ? '解锁' : '锁定');
  lk.onclick = () => c.locked
    ? roomPost('unlock', {database: c.database, user: c.user})
    : roomPost('lock', {database: c.database, user: c.user}, '锁定 ' + who + '？他将不能登录，答卷也不能提交，直到解锁。');
  actions.append(' ', lk);
}
function examExtras(x, h2) {
  if (x.paper_end) h2.querySelector('small').append(' · 结束时间 ' + x.paper_end);
  const n = minutesWanted();
  const b = el('button', {type: 'button', class: 'extend-all'}, '全体延长 ' + n + ' 分钟');
  b.onclick = () => roomPost('extend', {database: x.database, department: x.department, minutes: n},
                             '给考试 ' + x.department + ' 的全体考生延长 ' + n + ' 分钟？');
  h2.append(b);
}
let messageTargets = '';
function renderRoom(s) {
  document.getElementById('room-clock').textContent = '考场时间 ' + s.now.slice(11);
  document.getElementById('progress-note').textContent = s.progress_seconds > 0
    ? '工作站每 ' + s.progress_seconds + ' 秒报告一次进度' : '工作站不报告进度（serve --progress）';
  const to = document.getElementById('message-to');
  const options = [];
  for (const x of s.exams) {
    if (!options.some(o => o[0] === x.database + '\n'))
      options.push([x.database + '\n', '全体考生（' + x.database + '）']);
    for (const c of x.candidates) options.push([c.database + '\n' + c.user, c.name + '（' + c.user + '）']);
  }
  const key = JSON.stringify(options);
  if (key !== messageTargets) {
    const chosen = to.value;
    to.replaceChildren(...options.map(([v, t]) => el('option', {value: v}, t)));
    if (options.some(o => o[0] === chosen)) to.value = chosen;
    messageTargets = key;
  }
  const names = {};
  for (const x of s.exams) for (const c of x.candidates) names[c.database + '\n' + c.user] = c.name;
  document.getElementById('messages').replaceChildren(...s.messages.slice().reverse().map(m =>
    el('li', {'data-message': String(m.id)}, m.at.slice(11) + ' → ' +
       (m.user ? (names[m.database + '\n' + m.user] || '') + '（' + m.user + '）' : '全体') + '：' + m.text)));
}
// The buttons name the minutes they give as soon as the box changes.
document.getElementById('extend-minutes').addEventListener('change', () => refresh());
document.getElementById('message-form').addEventListener('submit', async e => {
  e.preventDefault();
  const text = document.getElementById('message-text');
  const [database, user] = document.getElementById('message-to').value.split('\n');
  if (!text.value.trim()) return;
  if (await roomPost('message', {database, user, text: text.value})) text.value = '';
});
)JS";
}

}  // namespace examserver
