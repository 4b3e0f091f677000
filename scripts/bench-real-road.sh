#!/usr/bin/env bash
# The receive road end to end: the Release host with the project's prosody (scripts/chat-server.sh), bob
# signed out while alice sends him N chat messages (default 5,000; they wait on the server), then bob's host
# signs in and drains them. Timed from bob's chat login (msg.OnXmppLoggedIn) until his host reports the last
# one stored (msg.OnNewMessage, which follows the store). Prints the messages per second, the rates over the first and
# the last fifth of the drain, and the CPU bob's host uses in the 20 s after the last message was stored
# (the archive catch-up and anything else left running). Not part of ctest.
#
#   scripts/bench-real-road.sh [-j N] [messages]
#
# Goals: at least 2,000 messages/s; the last fifth's rate within 1.5 times the first fifth's; under 1 s of CPU
# after the drain. Exits non-zero when one is missed by more than 5%, or the drain did not complete.
# KCHAT_BENCH_BUILD names the Release build folder (default build-rel); the server takes a free loopback
# port and a scratch folder of its own, both given up at the end. KCHAT_REAL_ROAD_PERF=<file> records a
# profile of bob's host with perf.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs=$(nproc)
count=5000
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=${2:?"-j needs a number"}; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) count=$1; shift ;;
  esac
done
case "$count" in '' | *[!0-9]* | 0) echo "bench-real-road: the message count must be a positive number" >&2; exit 2 ;; esac
case "$jobs" in '' | *[!0-9]* | 0) echo "bench-real-road: build jobs must be a positive number" >&2; exit 2 ;; esac

build=${KCHAT_BENCH_BUILD:-build-rel}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCHAT_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target kchat-host kChatApp >/dev/null
bin="$root/$build/bin"

work="$(mktemp -d "${TMPDIR:-/tmp}/kchat-real-road.XXXXXX")"
chmod 0755 "$work"  # the server may run as the prosody user
export CHAT_SERVER_DIR="$work/server"
CHAT_SERVER_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export CHAT_SERVER_PORT
pids=()
cleanup() {
  { exec 3>&- 4>&-; } 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  scripts/chat-server.sh stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

scripts/chat-server.sh start >/dev/null
scripts/chat-server.sh befriend alice bob >/dev/null

signin() {  # <user>: the scripted sign-in answer naming <user>@localhost as the chat account
  cat >"$work/$1.json" <<JSON
{"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": "OnLoginResult", "code": 0,
 "profile": {"2": "uid-$1", "3": "$1@example.com", "17": 100, "30": "$1@localhost", "31": "$1-pass"}}]}]}
JSON
}
host_args() {  # <user>
  echo --data-dir "$work/$1" --ws-script "$work/$1.json" --chat-server "127.0.0.1:$CHAT_SERVER_PORT" \
    --chat-ca "$CHAT_SERVER_DIR/ca.pem"
}

# alice sends while bob is signed out: the messages wait on the server for his next login.
signin alice
mkfifo "$work/alice.in"
"$bin/kchat-host" $(host_args alice) <"$work/alice.in" >"$work/alice.out" 2>&1 &
pids+=($!)
exec 4>"$work/alice.in"
printf 'login alice@example.com any\nawait signed-in 30000\nawait chat 30000\n' >&4
# A message goes to a known contact: alice sends once bob is in her roster.
for _ in $(seq 1 300); do
  grep -qx 'msg.OnBuddyInfoChanged bob@localhost' "$work/alice.out" 2>/dev/null && break
  sleep 0.1
done
for i in $(seq 1 "$count"); do printf 'send bob@localhost message %d of the real road, some ordinary text\n' "$i" >&4; done
# Sent means taken by the server: each row's state turns "sent" (2) on the server's answer.
sent=0
for _ in $(seq 1 3000); do
  sent=$(python3 - "$work/alice" <<'PY' 2>/dev/null || echo 0
import glob, sqlite3, sys
n = 0
for path in glob.glob(sys.argv[1] + "/messenger/*/msg.db"):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
    n += db.execute("SELECT count(*) FROM message WHERE state=2").fetchone()[0]
    db.close()
print(n)
PY
)
  [ "$sent" -ge "$count" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.5
done
printf 'quit\n' >&4
exec 4>&-
wait "${pids[0]}" 2>/dev/null || true
pids=()
if [ "$sent" -lt "$count" ]; then
  echo "bench-real-road: alice's host confirmed $sent of $count messages; its last lines:" >&2
  tail -n 20 "$work/alice.out" >&2
  exit 1
fi

# bob signs in; a watcher stamps his host's lines and samples its CPU.
signin bob
mkfifo "$work/bob.in" "$work/bob.pipe"
"$bin/kchat-host" $(host_args bob) <"$work/bob.in" >"$work/bob.pipe" 2>&1 &
bob=$!
pids+=("$bob")
exec 3>"$work/bob.in"
set +e
python3 - "$bob" "$count" "$work/bob.pipe" 3>&- <<'PY' &
import os, select, sys, time

pid, count, pipe = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime, stime

login = None
stored = []
after_cpu = None
last = last_cpu = 0.0
deadline = time.monotonic() + 600
fd = os.open(pipe, os.O_RDONLY)
buffer = b""
while time.monotonic() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.1)
    now = time.monotonic()
    if ready:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break  # the host ended
        buffer += chunk
        *complete, buffer = buffer.split(b"\n")
        for line in complete:
            if line.startswith(b"msg.OnXmppLoggedIn") and login is None:
                login = now
            elif line.startswith(b"msg.OnNewMessage alice@localhost ") and len(stored) < count:
                stored.append(now)
                if len(stored) == count:
                    last_cpu, last = cpu_seconds(), now
    if len(stored) == count and now - last >= 20:
        after_cpu = cpu_seconds() - last_cpu
        break

if len(stored) < count or after_cpu is None:
    print(f"real road: {len(stored)} of {count} messages stored; the drain did not complete")
    sys.exit(1)
start = min(login if login is not None else stored[0], stored[0])
fifth = count // 5
total = count / (stored[-1] - start)
first = fifth / (stored[fifth - 1] - start)
lastrate = fifth / (stored[-1] - stored[count - fifth - 1])
print(f"real road, {count} offline messages from chat login to the last stored: {total:.0f} messages/s "
      f"({stored[-1] - start:.2f} s, the first stored {stored[0] - start:.2f} s after the login); "
      f"first fifth {first:.0f}/s, last fifth {lastrate:.0f}/s; "
      f"CPU in the 20 s after the last store {after_cpu:.2f} s")
missed = False
def judge(what, value, goal, relation):
    global missed
    ok = value >= goal / 1.05 if relation == ">=" else value <= goal * 1.05
    missed |= not ok
    print(f"{what}: {value:.2f} (goal {relation} {goal:.2f}){'' if ok else ' MISSED'}")
judge("real road, messages/s", total, 2000, ">=")
judge("real road, first fifth's rate / last fifth's", first / lastrate, 1.5, "<=")
judge("real road, CPU seconds in the 20 s after the drain", after_cpu, 1.0, "<")
sys.exit(1 if missed else 0)
PY
watcher=$!
# KCHAT_REAL_ROAD_PERF=<file>: perf records bob's host meanwhile, for a profile of the drain.
profiler=
if [ -n "${KCHAT_REAL_ROAD_PERF:-}" ]; then
  perf record -q -F 499 -g -p "$bob" -o "$KCHAT_REAL_ROAD_PERF" >/dev/null 2>&1 &
  profiler=$!
fi
printf 'login bob@example.com any\nawait signed-in 30000\nawait chat 30000\n' >&3
wait "$watcher"
verdict=$?
[ -n "$profiler" ] && kill -INT "$profiler" && wait "$profiler"
set -e
printf 'quit\n' >&3
exec 3>&-
wait "$bob" 2>/dev/null || true
pids=()
exit "$verdict"
