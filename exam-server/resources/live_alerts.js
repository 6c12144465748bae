'use strict';
(function () {
  const WHERE = {'upload folder': '上传文件夹', 'data file': '数据文件'};
  function el(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    for (const k of kids) e.append(k);
    return e;
  }
  function render(a) {
    const box = document.getElementById('alerts');
    const items = [];
    for (const d of a.disks.filter(d => d.low))
      items.push(el('p', {class: 'alert disk'}, '磁盘空间不足：' + (WHERE[d.what] || d.what) +
        '（' + d.dir + '）只剩 ' + d.free_mib + ' MB，低于保留的 ' + a.reserve_mib +
        ' MB。新的附件暂不接收（考生程序会自动重试），登录和文字答卷照常。请尽快腾出空间。'));
    if (a.guessed.length) {
      const rows = a.guessed.map(g => el('tr', {'data-guessed': g.user},
        el('td', {}, g.user + '（' + g.database + '）'),
        el('td', {}, String(g.failures)),
        el('td', {}, g.addresses.map(x => x.address + '（' + x.count + ' 次）').join('、') +
                     (g.other_addresses ? ' 等另 ' + g.other_addresses + ' 个地址' : '')),
        el('td', {}, g.seconds_ago + ' 秒前')));
      items.push(el('section', {class: 'guessed'},
        el('h2', {}, '疑似猜测密码',
           el('small', {}, '最近 5 分钟内密码错误的考生号' +
                           (a.guessed_total > a.guessed.length ? '（显示前 ' + a.guessed.length +
                                                                 ' 个，共 ' + a.guessed_total + ' 个）' : '') +
                           '；账号不会被锁定，猜测者会被减速')),
        el('table', {}, el('thead', {}, el('tr', {},
             ...['考生号', '错误次数', '来自地址', '最近一次'].map(h => el('th', {}, h)))),
           el('tbody', {}, ...rows))));
    }
    box.replaceChildren(...items);
  }
  async function refresh() {
    try {
      const r = await fetch('/invigilator/alerts', {credentials: 'same-origin', cache: 'no-store'});
      if (r.ok) render(await r.json());
    } catch (e) { /* the main refresh says when the server cannot be reached */ }
  }
  refresh();
  setInterval(refresh, 3000);
})();
