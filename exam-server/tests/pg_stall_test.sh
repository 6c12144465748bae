#!/bin/bash
# A network to PostgreSQL that stalls under a running exam-server: the requests fail into the
# retry page within seconds rather than hang for as long as the stall lasts, and serving goes
# on when the network is back. The stall is real: in a network namespace of this test alone,
# the kernel holds back every packet to PostgreSQL's port (tc, htb at 8 bit/s), as a cut cable
# or a frozen switch would. Needs root (namespace, tc); PostgreSQL runs as the postgres user.
# usage: pg_stall_test.sh EXAM_SERVER_BIN
set -euo pipefail
SERVER_BIN="$(readlink -f "$1")"
if [ "$(id -u)" != 0 ]; then echo "pg_stall_test: needs root (network namespace, tc); skipped"; exit 77; fi
if [ -z "${EXAM_STALL_NETNS:-}" ]; then
  exec unshare -n env EXAM_STALL_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
PG=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
DIR=$(mktemp -d /tmp/exam-stall-XXXXXX)
chown postgres "$DIR"
as_pg() { (cd "$DIR" && runuser -u postgres -- "$@"); }
SERVER_PID=
cleanup() {
  tc qdisc del dev lo root 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  as_pg "$PG/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$DIR"
}
trap cleanup EXIT
as_pg "$PG/initdb" -D "$DIR/data" -A trust -U exam -E UTF8 --no-sync >/dev/null
as_pg "$PG/pg_ctl" -D "$DIR/data" -l "$DIR/pg.log" -w -o "-h 127.0.0.1 -p 5432 -k $DIR -F" start >/dev/null
DB=postgresql://exam@127.0.0.1:5432/postgres
printf 'user,password,name,department,database\nu01,pw1,Name,c101,zododi\n' >"$DIR/c.csv"
"$SERVER_BIN" import-candidates --kdf-iterations 1000 --database "$DB" "$DIR/c.csv" >/dev/null
"$SERVER_BIN" serve --database "$DB" --port 8080 >"$DIR/serve.out" 2>"$DIR/serve.log" </dev/null &
SERVER_PID=$!
for i in $(seq 100); do grep -q '^listening on' "$DIR/serve.out" && break; sleep 0.1; done
BASE=http://127.0.0.1:8080
batch() { # answer: one answer batch, the reply's status and text (UTF-8)
  curl -s --noproxy '*' --max-time 90 -w '\nstatus %{http_code}\n' \
    -d "c1=u01&c3=1001&c6=c101&c2=$1&next_record=true&database=zododi&uid=u01&runid=pw1" \
    "$BASE/cgi-bin/input?%B4%F0%BE%ED" | iconv -f gbk -t utf-8
}
fail() { echo "pg_stall_test: $*" >&2; tail -20 "$DIR/serve.log" >&2; exit 1; }
batch A | grep -q '完成' || fail "the first batch was not stored"

# The stall: every packet towards PostgreSQL's port waits in a queue that hardly moves.
tc qdisc add dev lo root handle 1: htb default 20 2>/dev/null
tc class add dev lo parent 1: classid 1:10 htb rate 8bit ceil 8bit 2>/dev/null
tc class add dev lo parent 1: classid 1:20 htb rate 10gbit 2>/dev/null
tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip dport 5432 0xffff flowid 1:10
start=$(date +%s)
reply="$(batch B)"
took=$(( $(date +%s) - start ))
echo "$reply" | grep -q 'status 5[0-9][0-9]' || fail "during the stall: not the retry page: $reply"
echo "$reply" | grep -q '请稍候重试' || fail "during the stall: not the retry page: $reply"
# Without bounds the request waits as long as the stall lasts (curl gives up after 90 s).
[ "$took" -lt 45 ] || fail "the retry page came only after $took s"
echo "ok: during the stall the batch got the retry page after $took s"
login_start=$(date +%s)
curl -s --noproxy '*' --max-time 90 -d 'user=u01&passwd=pw1&database=zododi' \
  "$BASE/cgi-bin/login?ZEPHRAN6.2" | iconv -f gbk -t utf-8 | grep -q '请稍候重试' \
  || fail "during the stall the login did not get the retry page"
echo "ok: during the stall the login got the retry page after $(( $(date +%s) - login_start )) s"

tc qdisc del dev lo root
for i in $(seq 50); do batch C | grep -q '完成' && break; sleep 0.2; done
batch D | grep -q '完成' || fail "after the stall the batches are not stored again"
echo "ok: after the stall serving goes on"
echo "1 passed, 0 failed"
