#!/usr/bin/env python3
"""Follows docs/administration.md literally: every ```sh block, in order, in one shell, in a
fresh folder. Blocks marked ```sh install are what built this test and are skipped; the ```sh
server block runs in the background. The only changes: the room's address 192.168.10.5 becomes
127.0.0.1 and port 8080 a free port, since tests listen on loopback only. Between the blocks the
script plays the workstations (logins and hand-ins over the wire, as the client sends them) and
checks what the document promises."""
import os
import re
import socket
import subprocess
import sys
import tempfile

doc_path, server_bin = sys.argv[1], sys.argv[2]
with open(doc_path, encoding="utf-8") as f:
    doc = f.read()

blocks = re.findall(r"^```(\S*)([^\n]*)\n(.*?)^```", doc, re.S | re.M)
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]


def local(text):
    return text.replace("192.168.10.5", "127.0.0.1").replace("8080", str(port))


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
  | expect '"candidates": 3, "logged_in": 3, "absent": 0, "handed_in": 2' "the live page counts 2 of 3 handed in"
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
grep '^school,3a-math,s3a01,.*,1,3101,' export-3a/school-3a-math/marking.csv \
  | expect ",B,B 56,.*,$RECEIPT,1," "the export keeps the handed-in answer, its receipt and the refused change"
expect "$RECEIPT" "the report shows the receipt" < export-3a/school-3a-math/s3a01/report.html
'''

work = tempfile.mkdtemp(prefix="exam-admin-walk-")
home = os.path.join(work, "home")
os.makedirs(home)
script = ["set -euo pipefail", 'WALK="$(pwd)"', HELPERS, "INI=" + repr(local(ini)).replace("\\n", "\n"),
          'INVIGILATOR_PASSWORD="$(head -n1 "$WALK/password")"']
for lang, mark, body in blocks:
    mark = mark.strip()
    if lang != "sh" or mark == "install":
        continue
    body = local(body)
    if mark == "server":
        body = re.sub(r"^(exam-server serve .*)$",
                      r'\1 >"$WALK/server.out" 2>&1 </dev/null &\nSERVER_PID=$!', body, flags=re.M)
        script += [body, AFTER_SERVER]
    elif "exam-server reopen" in body:
        script += [body, AFTER_REOPEN]
    elif "exam-server export" in body:
        script += [body, AFTER_EXPORT]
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
if rc == 0:
    subprocess.run(["rm", "-rf", work])
    print("1 passed, 0 failed")
else:
    print("walkthrough failed; its folder is kept:", work)
sys.exit(rc)
