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
