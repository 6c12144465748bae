#!/usr/bin/env python3
"""The invigilator's live page and the marking report in a real headless Chromium against a
running exam-server: candidates log in and hand in through the wire, and the page is read as it
changes. Screenshots go to the output folder (--out)."""
import argparse
import csv
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402
from room_seed import check, seed_room  # noqa: E402

PASSWORD = "watch-the-room-7"
OK = "完成！".encode("gbk")


def post(url, fields):
    body = urllib.parse.urlencode([(k, v.encode("gbk") if isinstance(v, str) else v)
                                   for k, v in fields]).encode()
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(urllib.request.Request(url, data=body), timeout=30) as r:
        return r.read()


def login(base, user, pw):
    return post(base + "/cgi-bin/login?ZEPHRAN6.2",
                [("user", user), ("passwd", pw), ("database", "zododi")])


def hand_in(base, user, pw, answers, last):
    fields = []
    for doc, text in answers:
        fields += [("c1", user), ("c3", doc), ("c6", "101"), ("c2", text), ("next_record", "true")]
    if last:
        fields.append(("next_record", "true"))
    fields += [("database", "zododi"), ("uid", user), ("runid", pw)]
    reply = post(base + "/cgi-bin/input?%B4%F0%BE%ED", fields)
    assert OK in reply, reply.decode("gbk", "replace")
    return reply.decode("gbk")



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="exam-live-")
    server = None
    browser = None
    try:
        data, run = seed_room(a.server, a.demo, work,
                              "s01,pw01,张三,101,zododi\ns02,pw02,李四,101,zododi\ns03,pw03,王五,101,zododi\n", PASSWORD)
        server = subprocess.Popen([a.server, "serve", "--data", data, "--port", "0", "--quiet"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = server.stdout.readline().decode()
        port = re.search(r"listening on 127\.0\.0\.1:(\d+)", first).group(1)
        base = "http://127.0.0.1:" + port

        browser = Browser()
        browser.goto(base + "/invigilator/")
        check(browser.eval("!!document.querySelector('input[type=password]')"),
              "the live page asks for the password first")
        browser.screenshot(os.path.join(a.out, "live-login.png"))
        browser.type_into("input[type=password]", "wrong-password")
        browser.click("button[type=submit]")
        browser.wait_for("document.readyState === 'complete' && !!document.getElementById('error')")
        check("密码错误" in browser.eval("document.body.innerText"), "a wrong password is refused")
        check(PASSWORD not in browser.eval("location.href"), "the password is not in the URL")
        browser.type_into("input[type=password]", PASSWORD)
        browser.click("button[type=submit]")
        browser.wait_for("!!document.querySelector('tr[data-user=s01]')")
        check(browser.eval("location.pathname") == "/invigilator/", "logged in on its own path")
        row = lambda u: browser.eval(f"document.querySelector('tr[data-user={u}]').innerText")
        total = lambda label: browser.eval(
            f"document.querySelector('[data-total=\"{label}\"] b').textContent")
        check(total("考生") == "3" and total("未登录") == "3", "totals: 3 candidates, none logged in")
        check("未登录" in row("s01"), "s01 shows as not logged in")

        # Through the wire, as workstations do; the page refreshes by itself.
        assert b"LOGIN SUCCESS" in login(base, "s01", "pw01")
        assert b"LOGIN SUCCESS" in login(base, "s02", "pw02")
        browser.wait_for("document.querySelector('[data-total=\"已登录\"] b').textContent === '2'")
        check("已登录" in row("s01") and "127.0.0.1" in row("s01"),
              "s01 logged in, with the workstation's address")
        hand_in(base, "s01", "pw01", [("1201", '<INPUT type=radio name=c2 value="A 北京" CHECKED>A 北京')],
                last=False)
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText.includes('未确认交卷')")
        check("1 题" in row("s01"), "a batch cut short shows its answers, hand-in not confirmed")
        end = hand_in(base, "s01", "pw01", [("1201", '<INPUT type=radio name=c2 value="A 北京" CHECKED>A 北京'),
                                            ("1202", '<INPUT type=checkbox name=c2 value="A 四川" CHECKED>A'
                                                     '<INPUT type=checkbox name=c2 value="B 湖北" CHECKED>B'),
                                            ("1206", "<P>我最喜欢《西游记》。</P>")], last=True)
        receipt = re.search(r"回执：([A-Z2-7]{4}-[A-Z2-7]{4})", end).group(1)
        browser.wait_for("!!document.querySelector('tr[data-user=s01] .s-done')")
        check("回执 " + receipt + "（3 题）" in row("s01"), "the page shows the hand-in's receipt")
        changed = post(base + "/cgi-bin/input?%B4%F0%BE%ED",
                       [("c1", "s01"), ("c3", "1201"), ("c6", "101"), ("c2", "changed"),
                        ("next_record", "true"), ("database", "zododi"), ("uid", "s01"),
                        ("runid", "pw01")])
        check(OK not in changed and "不能再修改" in changed.decode("gbk"),
              "a change after the hand-in is refused")
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText.includes('交卷后又提交 1 次')")
        check(True, "the page counts the refused change")
        check(total("已交卷") == "1", "the totals count the hand-in")
        refused = login(base, "s01", "pw01").decode("gbk")
        check("LOGIN SUCCESS" not in refused, "logging in again after the hand-in is refused")
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText.includes('尝试登录 1 次')")
        check(True, "the page shows the refused login")
        browser.screenshot(os.path.join(a.out, "live-laptop.png"))
        browser.size(390, 844, mobile=True)
        browser.pump(0.5)
        browser.screenshot(os.path.join(a.out, "live-phone.png"))
        check(browser.eval("document.documentElement.scrollWidth <= 400"),
              "the phone layout needs no sideways scrolling")
        browser.size(1280, 900)
        browser.pump(0.3)

        browser.click("tr[data-user=s01] button.reopen")
        browser.pump(1.0)
        check(len(browser.dialogs) == 1 and "重新登录" in browser.dialogs[0],
              "reopening asks for confirmation")
        browser.wait_for("!document.querySelector('tr[data-user=s01] .s-done')")
        check(b"LOGIN SUCCESS" in login(base, "s01", "pw01"), "after reopening s01 logs in again")
        hand_in(base, "s01", "pw01", [("1201", '<INPUT type=radio name=c2 value="A 北京" CHECKED>A 北京'),
                                      ("1202", '<INPUT type=checkbox name=c2 value="A 四川" CHECKED>A'
                                               '<INPUT type=checkbox name=c2 value="C 山东">C'
                                               '<INPUT type=checkbox name=c2 value="D 江苏" CHECKED>D'),
                                      ("1206", "<P>我最喜欢《西游记》。</P>")], last=True)
        browser.wait_for("!!document.querySelector('tr[data-user=s01] .s-done')")

        # Two more hand-ins, so that the class's choices differ.
        hand_in(base, "s02", "pw02", [("1201", '<INPUT type=radio name=c2 value="B 上海" CHECKED>B 上海'),
                                      ("1202", '<INPUT type=checkbox name=c2 value="A 四川" CHECKED>A'
                                               '<INPUT type=checkbox name=c2 value="B 湖北" CHECKED>B'
                                               '<INPUT type=checkbox name=c2 value="D 江苏" CHECKED>D')],
                last=True)
        hand_in(base, "s03", "pw03", [("1201", '<INPUT type=radio name=c2 value="A 北京" CHECKED>A 北京'),
                                      ("1202", '<INPUT type=checkbox name=c2 value="A 四川" CHECKED>A'
                                               '<INPUT type=checkbox name=c2 value="B 湖北" CHECKED>B')],
                last=True)
        server.terminate()
        server.wait(timeout=20)
        server = None
        with open(os.path.join(work, "key.csv"), "w", encoding="utf-8") as f:
            f.write("题号,答案,分值,规则\n1,A,2\n2,A B D,3,部分\n4(1),长江,1\n4(2),珠穆朗玛峰,1\n5,,5\n")
        run("import-key", "--data", data, "--database", "zododi", "--exam", "101",
            os.path.join(work, "key.csv"))
        export = os.path.join(work, "export")
        run("export", "--data", data, "--out", export)
        report = os.path.join(export, "zododi-101", "s01", "report.html")
        browser.size(1000, 900)
        browser.goto("file://" + report)
        text = browser.eval("document.body.innerText")
        check("张三" in text and "第1题" in text and "第10题" in text, "the report lists every question")
        check(browser.eval("[...document.querySelectorAll('.opt')].map(e => e.textContent).join('|')")
              == "A 北京|A 四川|D 江苏", "the report names the chosen options")
        check("我最喜欢《西游记》。" in text, "the report shows the typed text")
        check(browser.eval("document.querySelectorAll('iframe[sandbox]').length") > 0,
              "the answer pages are shown as the candidate saw them, in frames that run nothing")
        browser.screenshot(os.path.join(a.out, "report.png"))

        # The marking table as a spreadsheet reads it: UTF-8 with its byte-order mark.
        table = os.path.join(export, "zododi-101", "marking.csv")
        with open(table, "rb") as f:
            check(f.read(3) == b"\xef\xbb\xbf", "the marking table starts with a byte-order mark")
        with open(table, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        header = rows[0]
        # Ten questions; question 4 has two fields, each in a row of its own.
        check(len(rows) == 1 + 3 * 11, "one row per candidate and question, per field of question 4")
        check([r[4] for r in rows if r[2] == "s01"][3:5] == ["4(1)", "4(2)"],
              "the two fields of question 4 are rows 4(1) and 4(2)")
        q2 = next(r for r in rows if r[2] == "s01" and r[4] == "2")
        check(q2[header.index("所选选项")] == "A D", "the table gives the chosen options as 'A D'")
        sheet = os.path.join(work, "sheet.html")
        with open(sheet, "w", encoding="utf-8") as f:
            f.write("<meta charset=utf-8><style>td,th{border:1px solid #999;padding:2px 6px;"
                    "font:13px sans-serif}table{border-collapse:collapse}</style><table>")
            for i, r in enumerate(rows[:16]):
                tag = "th" if i == 0 else "td"
                f.write("<tr>" + "".join(f"<{tag}>{html.escape(c)}</{tag}>" for c in r) + "</tr>")
            f.write("</table>")
        browser.goto("file://" + sheet)
        browser.screenshot(os.path.join(a.out, "marking-table.png"))

        # The class's choices in index.html, drawn by the real engine.
        browser.size(1000, 1400)
        browser.goto("file://" + os.path.join(export, "index.html"))
        bars = lambda q: browser.eval(
            f"[...document.querySelectorAll('#dist{q} svg rect')].map(r => "
            "r.previousElementSibling.textContent + '=' + r.nextElementSibling.textContent + '/' + "
            "Math.round(r.getBBox().width)).join('|')")
        check(bars(1) == "A ✓=2 人/160|B=1 人/80|C=0 人/0|D=0 人/0|空白=0 人/0|未作答=0 人/0",
              "question 1: two chose A, the right option, one chose B; bars as long as the counts")
        check(bars(2).startswith("A ✓=3 人/240|B ✓=2 人/160|C=0 人/0|D ✓=2 人/160"),
              "question 2: how many ticked each box, the right ones marked")
        check(browser.eval("getComputedStyle(document.querySelector('#dist1 svg rect')).fill")
              == "rgb(31, 122, 58)", "the right option's bar is green")
        legend = browser.eval("document.body.innerText")
        check(all(w in legend for w in ("已作答", "空白", "未作答")), "the legend explains the table's words")
        check("张三（s01） · 已交卷" in legend and "总分 4（" in legend, "the index gives each candidate's total")
        browser.screenshot(os.path.join(a.out, "index-distributions.png"))
        print("screenshots in", a.out)
        print("1 passed, 0 failed")
        return 0
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait(timeout=20)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
