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
