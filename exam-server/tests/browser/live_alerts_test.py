#!/usr/bin/env python3
"""The live page's warnings in a real headless Chromium against a running exam-server: an
account whose password is guessed from two machines is listed with those machines, and a disk
below its reserve is named. Screenshots go to the output folder (--out)."""
import argparse
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402
from room_seed import check, seed_room  # noqa: E402

PASSWORD = "watch-the-room-7"


def login_from(port, source, user, pw):
    """A login post from the loopback address source, as that workstation would send it."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    body = urllib.parse.urlencode({"user": user, "passwd": pw, "database": "zododi"})
    c.request("POST", "/cgi-bin/login?ZEPHRAN6.2", body,
              {"Content-Type": "application/x-www-form-urlencoded"})
    reply = c.getresponse().read().decode("gbk", "replace")
    c.close()
    return reply



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="exam-alerts-")
    server = None
    browser = None
    try:
        data, run = seed_room(a.server, a.demo, work,
                              "s01,pw01,张三,101,zododi\ns02,pw02,李四,101,zododi\n", PASSWORD)
        # A reserve no disk has: the page must say that space is short.
        server = subprocess.Popen([a.server, "serve", "--data", data, "--port", "0", "--quiet",
                                   "--disk-reserve", "16000000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)",
                             server.stdout.readline().decode()).group(1))
        for source, n in (("127.0.0.5", 4), ("127.0.0.6", 2)):
            for i in range(n):
                check("密码错误" in login_from(port, source, "s02", "guess%d" % i),
                      "a wrong password for s02 from %s is refused" % source)
        check("LOGIN SUCCESS" in login_from(port, "127.0.0.7", "s02", "pw02"),
              "s02 still logs in from his own workstation")
        check("LOGIN SUCCESS" in login_from(port, "127.0.0.8", "s01", "pw01"), "s01 logs in")

        browser = Browser()
        browser.goto("http://127.0.0.1:%d/invigilator/" % port)
        browser.type_into("input[type=password]", PASSWORD)
        browser.click("button[type=submit]")
        browser.wait_for("!!document.querySelector('tr[data-guessed=s02]')")
        row = browser.eval("document.querySelector('tr[data-guessed=s02]').innerText")
        check("6" in row and "127.0.0.5（4 次）" in row and "127.0.0.6（2 次）" in row,
              "the guessed account is listed with its count and both machines: " + row)
        check(not browser.eval("!!document.querySelector('tr[data-guessed=s01]')"),
              "an account without wrong passwords is not listed")
        alerts = browser.eval("document.getElementById('alerts').innerText")
        check("磁盘空间不足" in alerts and "上传文件夹" in alerts and "数据文件" in alerts,
              "both disks below the reserve are named")
        check(browser.eval("!!document.querySelector('tr[data-user=s01]')"),
              "the candidates' lines are still shown below")
        browser.screenshot(os.path.join(a.out, "live-alerts.png"))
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
