#!/usr/bin/env python3
"""A small room under load for the PostgreSQL walkthrough: every candidate of a CSV file sends
answer batches, one after the other on a few threads each, to the front ends in turn, each batch
with an answer text of its own; a batch that is not acknowledged ("完成！") is sent again after
a short pause, as the client does. Runs until the stop file appears (or for at most --seconds),
then writes every acknowledged answer text, one per line, and prints what happened, the longest
time without an acknowledgement among them.

usage: room_load.py --csv FILE --front-end HOST:PORT [--front-end ...] --stop FILE --acked FILE
"""
import argparse
import csv
import os
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

ap = argparse.ArgumentParser()
ap.add_argument("--csv", required=True)
ap.add_argument("--front-end", action="append", required=True)
ap.add_argument("--stop", required=True)
ap.add_argument("--acked", required=True)
ap.add_argument("--threads-per-candidate", type=int, default=3)
ap.add_argument("--seconds", type=float, default=120)
ap.add_argument("--max-batches", type=int, default=2000, help="per thread")
args = ap.parse_args()

with open(args.csv, encoding="utf-8") as f:
    rows = [r for r in csv.DictReader(f)]
lock = threading.Lock()
acked, failures, last_ack = [], [0], [time.monotonic()]
longest_gap = [0.0]
deadline = time.monotonic() + args.seconds
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def post(front_end, fields):
    body = urllib.parse.urlencode(fields, encoding="gbk").encode("ascii")
    url = "http://%s/cgi-bin/input?%%B4%%F0%%BE%%ED" % front_end
    try:
        with opener.open(url, data=body, timeout=15) as r:
            return r.read().decode("gbk", "replace")
    except (urllib.error.URLError, OSError) as e:
        return "error: %s" % e


def worker(row, n):
    fe_index = n
    for seq in range(args.max_batches):
        if os.path.exists(args.stop) or time.monotonic() > deadline:
            return
        text = "load %s %d %d" % (row["user"], n, seq)
        fields = [("c1", row["user"]), ("c3", str(3103)), ("c6", row["department"]),
                  ("c2", "<TEXTAREA name=c2>%s</TEXTAREA>" % text), ("next_record", "true"),
                  ("database", row["database"]), ("uid", row["user"]), ("runid", row["password"])]
        while not os.path.exists(args.stop) and time.monotonic() < deadline:
            fe_index += 1
            reply = post(args.front_end[fe_index % len(args.front_end)], fields)
            if "完成！" in reply:
                now = time.monotonic()
                with lock:
                    acked.append(text)
                    longest_gap[0] = max(longest_gap[0], now - last_ack[0])
                    last_ack[0] = now
                break
            with lock:
                failures[0] += 1
            time.sleep(0.2)


threads = [threading.Thread(target=worker, args=(row, n))
           for row in rows for n in range(args.threads_per_candidate)]
for t in threads:
    t.start()
for t in threads:
    t.join()
with open(args.acked, "w", encoding="utf-8") as f:
    f.write("".join(a + "\n" for a in acked))
print("load: %d batches acknowledged, %d tries not acknowledged, longest time without an "
      "acknowledgement %.2f s" % (len(acked), failures[0], longest_gap[0]))
