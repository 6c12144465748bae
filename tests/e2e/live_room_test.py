#!/usr/bin/env python3
"""The live room end to end: the real client window (walker_client, real views) with progress
posts on, against the real exam-server, watched and steered from the live page in Debian's
headless Chromium. The page sees the stored answers within an interval; extra time given on
the page moves the client's countdown; a message reaches the client without a modal box; a
lock is shown and lifted from the page; a client killed with SIGKILL leaves the answers of its
last progress post in the export. Screenshots go to --out."""
import argparse
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "exam-server", "tests", "browser"))
from cdp import Browser  # noqa: E402

PASSWORD = "watch-the-room-7"
INTERVAL = 4  # seconds between progress posts (client and server)
SKIP = 77


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what, flush=True)


class Client:
    """walker_client: one JSON command a line in, one JSON reply a line out."""

    def __init__(self, binary, documents, exe, home):
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM",
                                                                          "offscreen"))
        self.err = open(os.path.join(home, "client-stderr.txt"), "ab")
        self.proc = subprocess.Popen([binary, "--documents", documents, "--exe", exe],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, env=env)
        ready = self.proc.stdout.readline()
        if b"ready" not in ready:
            raise RuntimeError("walker_client did not start")

    def run(self, **command):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("walker_client ended")
        reply = json.loads(line)
        if reply.get("error"):
            raise AssertionError(f"{command}: {reply['error']}")
        return reply

    def wait_for(self, what, cond, timeout):
        deadline = time.time() + timeout
        state = None
        while time.time() < deadline:
            state = self.run(cmd="state")
            if cond(state):
                return state
            time.sleep(0.3)
        raise AssertionError(f"timed out waiting for {what}; last state {state}")

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=20)


def wire_login(base, user, pw):
    body = urllib.parse.urlencode([("user", user), ("passwd", pw), ("database", "zododi")])
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(urllib.request.Request(base + "/cgi-bin/login?ZEPHRAN6.2",
                                            data=body.encode()), timeout=30) as r:
        return r.read().decode("gbk", "replace")


def hhmm(minutes):
    return f"{minutes // 60 % 24:02d}:{minutes % 60:02d}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--client", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    now = datetime.datetime.now()
    start = now.hour * 60 + now.minute
    if start + 90 >= 24 * 60:
        print("skipped: the paper's end would pass midnight")
        return SKIP
    end = start + 90
    work = tempfile.mkdtemp(prefix="exam-liveroom-")
    server = client = browser = None
    try:
        data = os.path.join(work, "room.db")
        with open(os.path.join(work, "class.csv"), "w", encoding="utf-8") as f:
            f.write("user,password,name,department,database\n"
                    "s01,pw01,张三,101,zododi\ns02,pw02,李四,101,zododi\n")
        with open(os.path.join(a.demo, "papers", "101-main.htm"), "rb") as f:
            paper = f.read()
        paper = re.sub(rb"<!--endtime [0-9:]+-->", b"<!--endtime " + hhmm(end).encode() + b"-->",
                       paper, count=1)
        with open(os.path.join(work, "paper.htm"), "wb") as f:
            f.write(paper)
        run = lambda *args, **kw: subprocess.run([a.server, *args], check=True,
                                                  capture_output=True, **kw)
        run("import-candidates", "--data", data, "--kdf-iterations", "1000",
            os.path.join(work, "class.csv"))
        run("import-paper", "--data", data, "--database", "zododi", "--exam", "101",
            os.path.join(work, "paper.htm"))
        run("invigilator-password", "--data", data, input=(PASSWORD + "\n").encode())
        server = subprocess.Popen([a.server, "serve", "--data", data, "--port", "0", "--quiet",
                                   "--progress", str(INTERVAL)],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        port = re.search(r"listening on 127\.0\.0\.1:(\d+)",
                         server.stdout.readline().decode()).group(1)
        base = "http://127.0.0.1:" + port

        # The workstation: exam.ini beside the program turns the progress posts on.
        exe, documents, home = (os.path.join(work, d) for d in ("exe", "documents", "home"))
        for d in (exe, documents, home):
            os.makedirs(d)
        with open(os.path.join(exe, "exam.ini"), "w") as f:
            f.write(f"[server]\r\nip=127.0.0.1:{port}\r\ndb=zododi\r\nprogress={INTERVAL}\r\n")
        client = Client(a.client, documents, exe, home)
        client.run(cmd="login", host="127.0.0.1:" + port, user="s01", password="pw01")
        before = client.run(cmd="state")
        check(before["running"] and hhmm(end) in before["status"],
              "the client runs the paper, its end time in the status line")

        browser = Browser()
        browser.goto(base + "/invigilator/")
        browser.type_into("input[type=password]", PASSWORD)
        browser.click("button[type=submit]")
        browser.wait_for("!!document.querySelector('tr[data-user=s01]')")
        row = lambda u: browser.eval(f"document.querySelector('tr[data-user={u}]').innerText")
        check("0 题" in row("s01"), "nothing stored before the first page change")

        # An answer and a page change: the progress post stores it, the page shows it.
        client.run(cmd="click", selector="input[type=radio]", n=1)
        client.run(cmd="goto", n="2")
        changed = time.time()
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText.includes('1 题')",
                         timeout=INTERVAL + 3 + 2)
        check(time.time() - changed <= INTERVAL + 3 + 1,
              f"the page shows the stored answer within an interval and a refresh "
              f"({time.time() - changed:.1f} s)")
        check("秒前" in row("s01") and "未确认交卷" in row("s01"),
              "the last progress post's age shows, and the stored answers are no hand-in")
        check("考生号已锁定" not in row("s01") and "超过两个间隔" not in row("s01"),
              "a working client is neither locked nor overdue")

        # Extra time on the page: the client's countdown follows.
        minutes_before = client.run(cmd="state")["minutesLeft"]
        browser.click("tr[data-user=s01] button.extend")
        browser.pump(0.5)
        check(any("延长 10 分钟" in d for d in browser.dialogs), "extending asks first")
        new_end = hhmm(end + 10)
        s = client.wait_for("the new end time", lambda s: s["extendedEnd"] == new_end,
                            INTERVAL * 2 + 5)
        check(s["minutesLeft"] == minutes_before + 10, "the countdown has ten minutes more")
        end_at = datetime.datetime.fromisoformat(s["endAt"])
        old_at = datetime.datetime.fromisoformat(before["endAt"])
        check(abs((end_at - old_at).total_seconds() - 600) < 2,
              "the time-up moves ten minutes on")
        check(new_end in s["status"] and hhmm(end) not in s["status"],
              "the status line gives the new end time")
        check("监考老师已将你的结束时间延长至 " + new_end + "。" in s["notes"],
              "the candidate reads that his end time was extended")
        browser.wait_for(f"document.querySelector('tr[data-user=s01]').innerText"
                         f".includes('{new_end}')")
        check(True, "the page gives the end time in force")

        # A message from the page, for the whole room: shown on the client, no modal box.
        text = "第3题题目有误，请忽略第2小题"
        browser.type_into("#message-text", text)
        browser.click("#message-form button[type=submit]")
        browser.wait_for(f"document.getElementById('messages').innerText.includes('{text}')")
        check(True, "the page lists the message sent")
        s = client.wait_for("the message", lambda s: text in s["notes"], INTERVAL * 2 + 5)
        check(s["messages"] == [], "the message came without a modal box")
        client.run(cmd="click", selector="input[type=checkbox]", n=0)
        check(client.run(cmd="state")["fields"][0]["checked"], "answering goes on beside it")
        client.run(cmd="shot", path=os.path.join(a.out, "client-window.png"))
        if os.environ.get("QT_QPA_PLATFORM") == "xcb" and shutil.which("import"):
            # Under a real X server (Xvfb and a window manager): the screen as it shows.
            subprocess.run(["import", "-window", "root", os.path.join(a.out, "client-screen.png")],
                           check=False)

        # A lock, shown and lifted from the page.
        browser.click("tr[data-user=s02] button.lock")
        browser.wait_for("document.querySelector('tr[data-user=s02]').innerText.includes('考生号已锁定')")
        check("锁定" in wire_login(base, "s02", "pw02") and
              "LOGIN SUCCESS" not in wire_login(base, "s02", "pw02"),
              "a locked candidate cannot log in")
        browser.screenshot(os.path.join(a.out, "live-laptop.png"))
        browser.size(390, 844, mobile=True)
        browser.pump(0.5)
        browser.screenshot(os.path.join(a.out, "live-phone.png"))
        check(browser.eval("document.documentElement.scrollWidth <= 400"),
              "the phone layout needs no sideways scrolling")
        browser.size(1280, 900)
        browser.pump(0.3)
        browser.click("tr[data-user=s02] button.unlock")
        browser.wait_for("!document.querySelector('tr[data-user=s02]').innerText.includes('考生号已锁定')")
        check("LOGIN SUCCESS" in wire_login(base, "s02", "pw02"), "unlocked, s02 logs in")

        # The workstation dies after its last progress post: its work is on the server.
        client.run(cmd="goto", n="3")
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText.includes('2 题')",
                         timeout=INTERVAL * 2 + 5)
        client.kill()
        client = None
        browser.wait_for("document.querySelector('tr[data-user=s01]').innerText"
                         ".includes('超过两个间隔')", timeout=INTERVAL * 3 + 8)
        check(True, "a dead workstation is marked after two intervals without a post")
        server.terminate()
        server.wait(timeout=20)
        server = None
        export = os.path.join(work, "export")
        run("export", "--data", data, "--out", export, "--format", "json")
        with open(os.path.join(export, "answers.json"), encoding="utf-8") as f:
            answers = {a["doc_no"]: a["answer"]
                       for c in json.load(f) if c["user"] == "s01" for a in c["answers"]}
        check("CHECKED" in answers.get("1201", "") and "CHECKED" in answers.get("1202", ""),
              "the export holds the answers of the last progress post")
        with open(os.path.join(export, "index.html"), encoding="utf-8") as f:
            check("未确认交卷" in f.read(), "the export counts them as not handed in")
        with open(os.path.join(export, "events.csv"), encoding="utf-8-sig") as f:
            events = f.read()
        for what in ("extended 10 min", "message: " + text, "locked", "unlocked"):
            check(re.search(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,zododi,[^,]*," + re.escape(what),
                            events) is not None, f"the room's events record '{what}' with its time")
        print("screenshots in", a.out)
        print("1 passed, 0 failed")
        return 0
    finally:
        if browser:
            browser.close()
        if client:
            client.kill()
        if server:
            server.terminate()
            server.wait(timeout=20)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
