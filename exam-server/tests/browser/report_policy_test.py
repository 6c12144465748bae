#!/usr/bin/env python3
"""The export's pages in a real headless Chromium: answers that name pictures, style sheets,
frames and objects on another host are handed in through the wire, the export is opened from
disk, and a server listening on 127.0.0.1 in the place of that host must see no request at all.
The report's own files and inline pictures still show."""
import argparse
import base64
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request
import zlib
import struct

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402
from room_seed import check, seed_room  # noqa: E402

OK = "完成！".encode("gbk")


def png(width=4, height=3):
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Listener(http.server.ThreadingHTTPServer):
    """The third host: records every request that reaches it."""

    def __init__(self):
        self.seen = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.seen.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                self.wfile.write(png())

            do_POST = do_GET

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


def post(url, body, content_type="application/x-www-form-urlencoded"):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    req = urllib.request.Request(url, data=body, headers={"Content-Type": content_type})
    with opener.open(req, timeout=30) as r:
        return r.read()


def form(fields):
    return urllib.parse.urlencode([(k, v.encode("gbk") if isinstance(v, str) else v)
                                   for k, v in fields]).encode()


def multipart(fields):
    out = b""
    for name, value, filename in fields:
        disp = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        out += b"--B0uNd\r\nContent-Disposition: " + disp.encode() + b"\r\n\r\n"
        out += (value.encode("gbk") if isinstance(value, str) else value) + b"\r\n"
    return out + b"--B0uNd--\r\n"



def answers(host):
    """Every way an answer's markup could name another host, each with its own path."""
    u = lambda kind: f"http://{host}/{kind}?ANSWER-TEXT"
    kinds = {
        "img": f'<img src="{u("img")}">',
        "srcset": f'<img srcset="{u("srcset")} 2x">',
        "link": f'<link rel=stylesheet href="{u("link")}">',
        "import": f'<style>@import url("{u("import")}");</style>',
        "url": f'<div style="background: url({u("url")})">背景</div>',
        "font": f'<style>@font-face {{ font-family: x; src: url({u("font")}); }} '
                f'p {{ font-family: x; }}</style><p>字</p>',
        "iframe": f'<iframe src="{u("iframe")}"></iframe>',
        "object": f'<object data="{u("object")}"></object>',
        "embed": f'<embed src="{u("embed")}">',
        "video": f'<video poster="{u("video")}" src="{u("videosrc")}"></video>',
        "audio": f'<audio src="{u("audio")}" autoplay></audio>',
        "input": f'<input type=image src="{u("input")}">',
        "svg": f'<svg><image href="{u("svg")}" width=10 height=10></image></svg>',
        "background": f'<table background="{u("background")}"><tr><td>表</td></tr></table>',
        "prefetch": f'<link rel=prefetch href="{u("prefetch")}">',
        "refresh": f'<meta http-equiv=refresh content="0; url={u("refresh")}">',
        "base": f'<base href="http://{host}/base/"><img src="relative.png">',
    }
    return kinds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="exam-policy-")
    listener = Listener()
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    host = "127.0.0.1:%d" % listener.server_address[1]
    server = None
    browser = None
    try:
        data, run = seed_room(a.server, a.demo, work,
                              "s01,pw01,张三,101,zododi\n")
        server = subprocess.Popen([a.server, "serve", "--data", data, "--port", "0", "--quiet"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        port = re.search(r"listening on 127\.0\.0\.1:(\d+)", server.stdout.readline().decode()).group(1)
        base = "http://127.0.0.1:" + port
        assert b"LOGIN SUCCESS" in post(base + "/cgi-bin/login?ZEPHRAN6.2",
                                        form([("user", "s01"), ("passwd", "pw01"),
                                              ("database", "zododi")]))
        kinds = answers(host)
        records = []
        for i, (kind, markup) in enumerate(kinds.items()):
            records += [("c1", "s01"), ("c3", str(1201 + i)), ("c6", "101"),
                        ("c2", "<P>" + kind + "</P>" + markup), ("next_record", "true")]
        records += [("database", "zododi"), ("uid", "s01"), ("runid", "pw01")]
        check(OK in post(base + "/cgi-bin/input?%B4%F0%BE%ED", form(records)),
              "answers naming %d kinds of remote resource are stored" % len(kinds))
        # An attached picture: the report's own file beside it, which must still show.
        body = multipart([("database", "zododi", None), ("uid", "s01", None), ("runid", "pw01", None),
                          ("c1", "s01", None), ("c3", "1299", None), ("c6", "101", None),
                          ("c2", png(), "C:\\MAP.PNG"), ("next_record", "true", None),
                          ("next_record", "true", None)])
        check(OK in post(base + "/cgi-bin/input?%B4%F0%BE%ED", body,
                         "multipart/form-data; boundary=B0uNd"), "an attached picture is stored")
        server.terminate()
        server.wait(timeout=20)
        server = None
        export = os.path.join(work, "export")
        run("export", "--data", data, "--out", export)
        report = os.path.join(export, "zododi-101", "s01", "report.html")
        with open(report, encoding="utf-8") as f:
            text = f.read()
        check(host in text, "the report holds the answers' remote references (shown, not fetched)")

        browser = Browser()
        for page in (report, os.path.join(export, "index.html")):
            browser.goto("file://" + page)
            browser.pump(3.0)
        browser.goto("file://" + report)
        browser.pump(1.0)
        check(listener.seen == [], "nothing reached the listening host: %r" % listener.seen)
        check(browser.eval("[...document.querySelectorAll('img.attached')]"
                           ".every(i => i.complete && i.naturalWidth === 4)")
              and browser.eval("document.querySelectorAll('img.attached').length") >= 1,
              "the attached picture beside the report shows")
        frames = browser.eval("document.querySelectorAll('iframe[sandbox]').length")
        check(frames >= len(kinds), "every answer is shown in its frame (%d frames)" % frames)
        browser.screenshot(os.path.join(a.out, "report-policy.png"))

        # The same answers without the policy do reach the host: the test can see a fetch.
        bare = os.path.join(work, "bare.html")
        with open(bare, "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><meta charset=utf-8>" + kinds["img"] + kinds["link"])
        browser.goto("file://" + bare)
        browser.pump(2.0)
        check(any(p.startswith("/img") for p in listener.seen),
              "without the policy the picture is fetched (the listener works)")
        print("1 passed, 0 failed")
        return 0
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait(timeout=20)
        listener.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
