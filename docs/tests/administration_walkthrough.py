#!/usr/bin/env python3
"""Follows docs/administration.md literally: every ```sh block, in order, in one shell, in a
fresh folder. Blocks marked ```sh install are what built this test and are skipped; the ```sh
server block runs in the background. The only changes: the room's address 192.168.10.5 becomes
127.0.0.1 and port 8080 a free port, since tests listen on loopback only. Between the blocks the
script plays the workstations (logins and hand-ins over the wire, as the client sends them) and
checks what the document promises.

Section 11 runs too: ```sh postgres blocks as the postgres user (when the test runs as root) in
a folder of that user, with PostgreSQL's ports 5432 and 5433 made free ports; the ```sh
frontends block starts its front ends in the background, and while they serve, a small room
(room_load.py) sends answer batches through them, across the failover; every batch it was told
was stored must be in the promoted standby's export."""
import os
import pwd
import re
import socket
import subprocess
import sys
import tempfile

doc_path, server_bin = sys.argv[1], sys.argv[2]
with open(doc_path, encoding="utf-8") as f:
    doc = f.read()

blocks = re.findall(r"^```(\S*)([^\n]*)\n(.*?)^```", doc, re.S | re.M)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


port, port2, pg1, pg2 = free_port(), free_port(), free_port(), free_port()


def local(text):
    for was, now in (("192.168.10.5", "127.0.0.1"), ("8080", port), ("8081", port2),
                     ("5432", pg1), ("5433", pg2)):
        text = text.replace(was, str(now))
    return text


ini = next(body for lang, _, body in blocks if lang == "ini")

# The workstations' part, in shell, run between the document's blocks.
HELPERS = r'''
gbk() { printf '%s' "$1" | iconv -f utf-8 -t gbk; }
login() {  # user password -> the reply page
  curl -s --noproxy '*' --data-urlencode "user=$1" --data-urlencode "passwd=$2" \
    --data-urlencode "database=school" "http://$ADDR/cgi-bin/login?ZEPHRAN6.2"
}
handin() {  # user password: the client's last batch of three answers
  curl -s --noproxy '*' \
    --data-urlencode "c1=$1" -d c3=3101 -d c6=3a-math \
    --data-urlencode "c2=<INPUT type=radio name=c2 value=\"B 56\" CHECKED>B 56" -d next_record=true \
    --data-urlencode "c1=$1" -d c3=3102 -d c6=3a-math \
    --data-urlencode "c2=<INPUT type=checkbox name=c2 value=\"A 12\" CHECKED>A<INPUT type=checkbox name=c2 value=\"C 28\" CHECKED>C" \
    -d next_record=true \
    --data-urlencode "c1=$1" -d c3=3103 -d c6=3a-math \
    --data-urlencode "c2=<TEXTAREA name=c2>25 x 4 = 100</TEXTAREA>" -d next_record=true \
    -d next_record=true -d database=school --data-urlencode "uid=$1" --data-urlencode "runid=$2" \
    "http://$ADDR/cgi-bin/input?%B4%F0%BE%ED" | iconv -f gbk -t utf-8
}
change() {  # user password: a batch changing question 3101 after the hand-in
  curl -s --noproxy '*' --data-urlencode "c1=$1" -d c3=3101 -d c6=3a-math \
    --data-urlencode "c2=<INPUT type=radio name=c2 value=\"A 42\" CHECKED>A 42" -d next_record=true \
    -d next_record=true -d database=school --data-urlencode "uid=$1" --data-urlencode "runid=$2" \
    "http://$ADDR/cgi-bin/input?%B4%F0%BE%ED" | iconv -f gbk -t utf-8
}
expect() { if ! grep -q -- "$1"; then echo "walkthrough: expected '$1' ($2)" >&2; exit 1; fi; echo "ok: $2"; }
'''

AFTER_SERVER = r'''
for i in $(seq 100); do grep -q '^listening on' "$WALK/server.out" && break; sleep 0.1; done
cat "$WALK/server.out"
ADDR="$(sed -n 's/^listening on //p' "$WALK/server.out")"
grep "workstations: put ip=$ADDR in exam.ini" "$WALK/server.out" >/dev/null \
  || { echo "walkthrough: serve did not print the workstations' address" >&2; exit 1; }
# exam.ini of the document, against what serve printed and the CSV's database column.
INI_IP="$(printf '%s\n' "$INI" | sed -n 's/^ip=//p')"
INI_DB="$(printf '%s\n' "$INI" | sed -n 's/^db=//p')"
[ "$INI_IP" = "$ADDR" ] || { echo "walkthrough: exam.ini ip=$INI_IP, serve says $ADDR" >&2; exit 1; }
tail -n +2 class-3a.csv | cut -d, -f5 | sort -u | grep -qx "$INI_DB" \
  || { echo "walkthrough: exam.ini db=$INI_DB is not the CSV's database" >&2; exit 1; }
echo "ok: exam.ini matches serve and the CSV"
login s3a01 Tiger-731 | expect "LOGIN SUCCESS" "s3a01 logs in"
login s3a02 River-284 | expect "LOGIN SUCCESS" "s3a02 logs in"
login s3a03 Cloud-905 | expect "LOGIN SUCCESS" "s3a03 logs in"
handin s3a01 Tiger-731 >"$WALK/s3a01.reply"
expect "完成！" "s3a01 hands in" <"$WALK/s3a01.reply"
RECEIPT="$(grep -o '回执：[A-Z2-7]\{4\}-[A-Z2-7]\{4\}' "$WALK/s3a01.reply" | sed 's/回执：//')"
[ -n "$RECEIPT" ] || { echo "walkthrough: the hand-in's reply has no receipt" >&2; exit 1; }
echo "ok: s3a01's receipt is $RECEIPT"
handin s3a01 Tiger-731 | expect "回执：$RECEIPT" "the last batch once more is accepted with the same receipt"
change s3a01 Tiger-731 | expect "交卷，不能再修改。如需继续作答，请联系监考老师。" "a change after the hand-in is refused"
curl -s --noproxy '*' "http://$ADDR/cgi-bin/loadhtml/school/exampaper/s3a01/Tiger-731/examid:3a-math" \
  | iconv -f gbk -t utf-8 | expect "不能再修改" "no paper after the hand-in"
handin s3a02 River-284 | expect "完成！" "s3a02 hands in"
login s3a02 River-284 | iconv -f gbk -t utf-8 | expect "联系监考老师" "s3a02 cannot log in again"
# The live page: password in a form, then the session cookie.
curl -s --noproxy '*' "http://$ADDR/invigilator/" | expect "type=password" "the live page asks for the password"
curl -s --noproxy '*' -c "$WALK/jar" -o /dev/null --data-urlencode "password=$INVIGILATOR_PASSWORD" \
  "http://$ADDR/invigilator/login"
curl -s --noproxy '*' -b "$WALK/jar" "http://$ADDR/invigilator/state" \
  | expect '"candidates": 3, "logged_in": 1, "absent": 0, "handed_in": 2' "the live page counts 2 of 3 handed in"
curl -s --noproxy '*' -b "$WALK/jar" "http://$ADDR/invigilator/state" \
  | expect "\"receipt\": \"$RECEIPT\"" "the live page shows s3a01's receipt"
curl -s --noproxy '*' -b "$WALK/jar" "http://$ADDR/invigilator/state" \
  | expect '"posts_after_hand_in": 1' "the live page counts the refused change"
'''

AFTER_REOPEN = r'''
login s3a02 River-284 | expect "LOGIN SUCCESS" "after reopen s3a02 logs in again"
handin s3a02 River-284 | expect "完成！" "s3a02 hands in again"
handin s3a03 Cloud-905 | expect "完成！" "s3a03 hands in"
curl -s --noproxy '*' -b "$WALK/jar" "http://$ADDR/invigilator/state" \
  | expect '"handed_in": 3' "every line shows handed in"
kill -INT "$SERVER_PID"; wait "$SERVER_PID"   # Ctrl+C in the server's terminal
echo "ok: the server stopped"
'''

AFTER_EXPORT = r'''
for f in export-3a/index.html export-3a/school-3a-math/marking.csv export-3a/answers.csv \
         export-3a/school-3a-math/s3a01/report.html; do
  [ -s "$f" ] || { echo "walkthrough: $f is missing" >&2; exit 1; }
done
head -c 3 export-3a/school-3a-math/marking.csv | od -An -tx1 | expect "ef bb bf" "the marking table has its byte-order mark"
grep -c '^school,3a-math,' export-3a/school-3a-math/marking.csv | expect '^9$' "one row per candidate and question"
grep '^school,3a-math,s3a01,.*,2,3102,' export-3a/school-3a-math/marking.csv | expect ',A C,' "the chosen options read 'A C'"
expect "25 x 4 = 100" "the report shows the typed text" < export-3a/school-3a-math/s3a01/report.html
grep '^school,3a-math,s3a01,张伟,1,3101,' export-3a/school-3a-math/marking.csv | tr -d '\r' | expect ',2,自动,2$' "question 1 marked from the key"
grep '^school,3a-math,s3a01,张伟,2,3102,' export-3a/school-3a-math/marking.csv | tr -d '\r' | expect ',4,自动,4$' "question 2 marked from the key"
grep '^school,3a-math,s3a01,张伟,3,3103,' export-3a/school-3a-math/marking.csv | tr -d '\r' | expect ',,未评,4$' "question 3 waits for a teacher"
expect '<svg' "index.html draws the class's choices" < export-3a/index.html
grep '^school,3a-math,s3a01,.*,1,3101,' export-3a/school-3a-math/marking.csv \
  | expect ",B,B 56,.*,$RECEIPT,1," "the export keeps the handed-in answer, its receipt and the refused change"
expect "$RECEIPT" "the report shows the receipt" < export-3a/school-3a-math/s3a01/report.html
'''

AFTER_KEY = r'''
expect "2 marked from the key, 1 by hand" "the key marks questions 1 and 2 and leaves 3 to a person" < "$WALK/block.out"
'''

AFTER_MARKS = r'''
expect "read 9 rows of marks-3a.csv: 4 marks kept, 5 unchanged" "import-marks keeps the four marks given" < "$WALK/block.out"
'''

# The teacher in the spreadsheet: marks for question 3, question 1 of s3a01 marked down by hand,
# the rows sorted another way, saved as CSV.
TEACHER = r'''
python3 - <<'PY'
import csv
with open("export-3a/school-3a-math/marking.csv", encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f))
head, body = rows[0], rows[1:]
mark, user, question = head.index("得分"), head.index("考生号"), head.index("题号")
given = {("s3a01", "3"): "4", ("s3a02", "3"): "3", ("s3a03", "3"): "3.5", ("s3a01", "1"): "1"}
for r in body:
    r[mark] = given.get((r[user], r[question]), r[mark])
body.sort(key=lambda r: (r[question], r[user]), reverse=True)
with open("marks-3a.csv", "w", encoding="utf-8-sig", newline="") as f:
    csv.writer(f).writerows([head] + body)
PY
echo "ok: the teacher gave the marks in a spreadsheet"
'''

AFTER_GRADES = r'''
grep '^school,3a-math,s3a01,张伟,3,3103,' export-3a/school-3a-math/marking.csv | tr -d '\r' | expect ',4,人工,4$' "the hand mark is in the marking table"
grep '^school,3a-math,s3a01,张伟,1,3101,' export-3a/school-3a-math/marking.csv | tr -d '\r' | expect ',1,人工,2$' "the hand mark wins over the key's"
python3 - <<'PY'
import csv, zipfile
with open("export-3a/school-3a-math/grades.csv", "rb") as f:
    assert f.read(3) == b"\xef\xbb\xbf", "grades.csv has its byte-order mark"
with open("export-3a/school-3a-math/grades.csv", encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["考生号", "姓名", "第1题", "第2题", "第3题", "总分", "未评"], rows[0]
assert rows[1:] == [["s3a01", "张伟", "1", "4", "4", "9", "0"],
                    ["s3a02", "王芳", "2", "4", "3", "9", "0"],
                    ["s3a03", "李娜", "2", "4", "3.5", "9.5", "0"]], rows[1:]
with zipfile.ZipFile("export-3a/school-3a-math/grades.xlsx") as z:
    strings = z.read("xl/sharedStrings.xml").decode("utf-8")
assert "李娜" in strings and "第3题" in strings, strings
print("ok: grades.csv reads back with Python's csv module, the Chinese intact; grades.xlsx too")
PY
expect "总分：<b>9.5</b>" "the report gives the total" < export-3a/school-3a-math/s3a03/report.html
for event in ',s3a03,extended 10 min,command line' ',,message: 第3题题目有误' ',s3a03,locked,' ',s3a03,unlocked,'; do
  expect "$event" "the room's events hold '$event'" < export-3a/events.csv
done
'''

# The databases run as the postgres user in a folder of its own (PostgreSQL refuses root).
pg_dir = tempfile.mkdtemp(prefix="exam-admin-pg-")
as_postgres = ""
if os.geteuid() == 0:
    pw_entry = pwd.getpwnam("postgres")
    os.chown(pg_dir, pw_entry.pw_uid, pw_entry.pw_gid)
    as_postgres = "runuser -u postgres -- "


def postgres_block(body):
    # Each block in a shell of its own, as typed into the postgres user's terminal.
    return "(cd %s && %sbash -euo pipefail -c %s)" % (pg_dir, as_postgres, shell_quote(body))


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


PG_HELPERS = r'''
PGDIR=%s
pg_sql() {  # port sql: one value, as the postgres user
  (cd "$PGDIR" && %s/usr/lib/postgresql/15/bin/psql -p "$1" -d exams -Atq -c "$2")
}
stop_everything() {
  [ -n "${LOAD_PID:-}" ] && kill "$LOAD_PID" 2>/dev/null || true
  for p in ${FE_PIDS:-}; do kill -INT "$p" 2>/dev/null || true; done
  for d in primary standby; do
    [ -d "$PGDIR/$d" ] && (cd "$PGDIR" && %s/usr/lib/postgresql/15/bin/pg_ctl -D "$d" -m immediate \
      -w stop >/dev/null 2>&1) || true
  done
}
trap stop_everything EXIT
''' % (pg_dir, as_postgres, as_postgres)

AFTER_STANDBY = r'''
for i in $(seq 100); do
  [ "$(pg_sql %d "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'")" = 1 ] && break
  sleep 0.1
done
pg_sql %d "SELECT application_name || ' ' || state || ' ' || sync_state FROM pg_stat_replication" \
  | expect "db2 streaming sync" "the standby follows the primary synchronously"
''' % (pg1, pg1)

AFTER_FRONTENDS = r'''
for i in $(seq 100); do [ "$(grep -c '^listening on' "$WALK/frontends.out")" = 2 ] && break; sleep 0.1; done
FE1="$(sed -n 's/^listening on //p' "$WALK/frontends.out" | sed -n 1p)"
FE2="$(sed -n 's/^listening on //p' "$WALK/frontends.out" | sed -n 2p)"
[ -n "$FE1" ] && [ -n "$FE2" ] || { echo "walkthrough: the front ends did not start" >&2; cat "$WALK/frontends.out" >&2; exit 1; }
echo "ok: two front ends on $FE1 and $FE2"
python3 "$DOC_TESTS/room_load.py" --csv class-3a.csv --front-end "$FE1" --front-end "$FE2" \
  --stop "$WALK/load.stop" --acked "$WALK/acked.txt" --seconds 90 >"$WALK/load.out" 2>&1 &
LOAD_PID=$!
sleep 2
'''

AFTER_STANDBY_EXPORT = r'''
[ -s export-standby/answers.csv ] || { echo "walkthrough: nothing exported from the standby" >&2; exit 1; }
grep -c 'load s3a0' export-standby/answers.csv | expect '[1-9]' "the standby's export holds the answers of the running room"
'''

AFTER_FAILOVER = r'''
AT_PROMOTION="$(pg_sql %d "SELECT count(*) FROM submissions")"
sleep 4   # the room goes on through the promoted standby, the front ends untouched
[ "$(pg_sql %d "SELECT count(*) FROM submissions")" -gt "$AT_PROMOTION" ] \
  || { echo "walkthrough: no batch was stored after the promotion" >&2; exit 1; }
echo "ok: batches stored through the promoted standby"
touch "$WALK/load.stop"; wait "$LOAD_PID"; LOAD_PID=
cat "$WALK/load.out"
grep -q 'batches acknowledged' "$WALK/load.out" || { echo "walkthrough: the load did not finish" >&2; exit 1; }
pg_sql %d "SELECT pg_is_in_recovery()" | expect '^f$' "the standby was promoted"
exam-server export --database "postgresql://exam@127.0.0.1:%d/exams" --history --out "$WALK/after"
python3 - "$WALK/acked.txt" "$WALK/after/answers.csv"  <<'PY'
import sys
acked = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
stored = open(sys.argv[2], encoding="utf-8").read()
lost = [a for a in acked if a not in stored]
print("acknowledged %%d, lost %%d" %% (len(acked), len(lost)))
if len(acked) < 20 or lost:
    print("walkthrough: acknowledged batches missing after the failover:", lost[:5], file=sys.stderr)
    sys.exit(1)
PY
echo "ok: every acknowledged batch is on the promoted standby"
for p in $FE_PIDS; do kill -0 "$p" || { echo "walkthrough: a front end stopped" >&2; exit 1; }; done
echo "ok: the front ends served on without a restart"
''' % (pg2, pg2, pg2, pg2)

AFTER_MISSING = r'''
expect " 0 of [1-9][0-9]* acknowledged batches missing, 0 candidates" "missing-batches finds nothing lost" < "$WALK/missing.out"
'''

AFTER_REJOIN = r'''
for i in $(seq 100); do
  [ "$(pg_sql %d "SELECT count(*) FROM pg_stat_replication WHERE application_name = 'db1' AND sync_state = 'sync'")" = 1 ] && break
  sleep 0.1
done
pg_sql %d "SELECT application_name || ' ' || state || ' ' || sync_state FROM pg_stat_replication" \
  | expect "db1 streaming sync" "the old primary follows the new one as its synchronous standby"
pg_sql %d "SELECT pg_is_in_recovery()" | expect '^t$' "the old primary came back read-only"
for p in $FE_PIDS; do kill -INT "$p"; wait "$p" || true; done; FE_PIDS=
''' % (pg2, pg2, pg1)

work = tempfile.mkdtemp(prefix="exam-admin-walk-")
home = os.path.join(work, "home")
os.makedirs(home)
script = ["set -euo pipefail", 'WALK="$(pwd)"', "DOC_TESTS=" + shell_quote(os.path.dirname(os.path.abspath(__file__))), HELPERS, PG_HELPERS, "INI=" + repr(local(ini)).replace("\\n", "\n"),
          'INVIGILATOR_PASSWORD="$(head -n1 "$WALK/password")"']
# A block whose output is checked afterwards.
TEED = '{{\n{}\n}} | tee "$WALK/block.out"'
exports = 0
for lang, mark, body in blocks:
    mark = mark.strip()
    if lang != "sh" or mark == "install":
        continue
    body = local(body)
    if mark == "postgres":
        script.append(postgres_block(body))
        if "pg_basebackup" in body and "application_name=db2" in body:
            script.append(AFTER_STANDBY)
        elif "promote" in body:
            script.append(AFTER_FAILOVER)
        elif "application_name=db1" in body:
            script.append(AFTER_REJOIN)
        continue
    if mark == "frontends":
        body = re.sub(r"^(exam-server serve .*)$",
                      r'\1 >>"$WALK/frontends.out" </dev/null &\nFE_PIDS="${FE_PIDS:-} $!"', body,
                      flags=re.M)
        script += [body, AFTER_FRONTENDS]
        continue
    if "exam-server missing-batches" in body:
        body = re.sub(r"^(exam-server missing-batches .*)$", r'\1 2>&1 | tee "$WALK/missing.out"',
                      body, flags=re.M)
        script += [body, AFTER_MISSING]
        continue
    if "--out export-standby" in body:
        script += [body, AFTER_STANDBY_EXPORT]
        continue
    if mark == "server":
        body = re.sub(r"^(exam-server serve .*)$",
                      r'\1 >"$WALK/server.out" 2>&1 </dev/null &\nSERVER_PID=$!', body, flags=re.M)
        script += [body, AFTER_SERVER]
    elif "exam-server reopen" in body:
        script += [body, AFTER_REOPEN]
    elif "exam-server import-key" in body:
        script += [TEED.format(body), AFTER_KEY]
    elif "exam-server import-marks" in body:
        script += [TEACHER, TEED.format(body), AFTER_MARKS]
    elif "exam-server export" in body:
        script += [body, AFTER_GRADES if exports else AFTER_EXPORT]
        exports += 1
    else:
        script.append(body)
script.append('echo "walkthrough passed"')
with open(os.path.join(work, "walk.sh"), "w") as f:
    f.write("\n".join(script))
with open(os.path.join(work, "password"), "w") as f:
    f.write("invigilate-3a\n")
env = dict(os.environ, HOME=home,
           PATH=os.path.dirname(os.path.abspath(server_bin)) + os.pathsep + os.environ["PATH"])
with open(os.path.join(work, "password")) as pw:
    rc = subprocess.run(["bash", "walk.sh"], cwd=work, env=env, stdin=pw).returncode
subprocess.run(["rm", "-rf", pg_dir])
if rc == 0:
    subprocess.run(["rm", "-rf", work])
    print("1 passed, 0 failed")
else:
    print("walkthrough failed; its folder is kept:", work)
sys.exit(rc)
