#!/usr/bin/env bash
# The receive road end to end and what a signed-in host costs: the Release host with the project's prosody
# (scripts/chat-server.sh), bob signed out while alice sends him N chat messages (default 5,000; they wait on
# the server), then bob's host signs in and drains them. Each message counts when his host reports it stored
# (msg.OnNewMessage, which follows the store). Prints, each with its goal:
#   - the messages per second from bob's chat login (msg.OnXmppLoggedIn) and from the first message stored,
#     with the host's CPU per message over the drain; the rates of the first and the last fifth, both timed
#     from the first message stored, and the host's CPU per message in each (figures: both follow how many
#     messages each drain of the stream finds, which the server's pace decides);
#   - a stock client's rate (slixmpp) draining KCHAT_STOCK_COUNT more messages (default the smaller of N and
#     5,000: past 10,000 archived items the project's server slows every send down) on the same server and
#     account in the same run, from its first message, and the host's rate as a share of it. The stock client
#     does the host's work with its durability and batching: the messages of one read of the socket stored in
#     SQLite (WAL, synchronous=NORMAL) in one commit, as the host shares one commit per drain, and only then the
#     receipts they ask for sent. A second one, storing and acknowledging nothing, is printed beside it;
#   - the host's RSS growth over the drain, and the CPU it uses in the 20 s after the last message stored
#     (the archive catch-up and anything else left running);
#   - idle signed in, after that and once the host is quiet (the login's archive catch-up done): the share of a
#     core it uses and its wake-ups per second (voluntary context switches of all its threads) over
#     KCHAT_IDLE_SECONDS (default 60), with the threads that woke;
#   - the CPU from the host's start to UI event 69, and to the chat login with N messages stored and with
#     KCHAT_SIGNIN_PAD (default 200,000) stored (the store padded with copies of the received rows).
# Not part of ctest.
#
#   scripts/bench-real-road.sh [-j N] [messages]
#
# Exits non-zero when a goal is missed by more than 5%, or a drain did not complete. The machine's load
# average is printed with the figures: on a loaded machine rates and CPU times suffer.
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

# alice sends while bob is signed out: the messages wait on the server for his next login. <count> <total
# confirmed after this round> <text>.
alice_sends() {
  local n=$1 total=$2 text=$3
  [ -p "$work/alice.in" ] || mkfifo "$work/alice.in"
  "$bin/kchat-host" $(host_args alice) <"$work/alice.in" >"$work/alice.out" 2>&1 &
  pids+=($!)
  exec 4>"$work/alice.in"
  printf 'login alice@example.com any\nawait signed-in 30000\nawait chat 30000\n' >&4
  # A message goes to a known contact: alice sends once bob is in her roster.
  for _ in $(seq 1 300); do
    grep -qx 'msg.OnBuddyInfoChanged bob@localhost' "$work/alice.out" 2>/dev/null && break
    sleep 0.1
  done
  for i in $(seq 1 "$n"); do printf 'send bob@localhost %s %d of the real road, some ordinary text\n' "$text" "$i" >&4; done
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
    [ "$sent" -ge "$total" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.5
  done
  printf 'quit\n' >&4
  exec 4>&-
  wait "${pids[0]}" 2>/dev/null || true
  pids=()
  if [ "$sent" -lt "$total" ]; then
    echo "bench-real-road: alice's host confirmed $sent of $total messages; its last lines:" >&2
    tail -n 20 "$work/alice.out" >&2
    exit 1
  fi
}

signin alice
signin bob
alice_sends "$count" "$count" message
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# bob signs in; a watcher stamps his host's lines and samples its CPU, memory and wake-ups.
figures="$work/figures"
mkfifo "$work/bob.in" "$work/bob.pipe"
"$bin/kchat-host" $(host_args bob) <"$work/bob.in" >"$work/bob.pipe" 2>&1 &
bob=$!
pids+=("$bob")
exec 3>"$work/bob.in"
set +e
python3 - "$bob" "$count" "$work/bob.pipe" "$figures" "${KCHAT_IDLE_SECONDS:-60}" 3>&- <<'PY' &
import glob, json, os, select, sys, time

pid, count, pipe, out, idle_seconds = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime, stime

def cpu_ns():  # all its threads' time on a CPU, finer than the clock ticks of /proc/<pid>/stat
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended
    return total

def rss_mb():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0

def thread_wakeups():
    by_thread = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            name, n = "?", 0
            with open(status) as f:
                for line in f:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip()
                    elif line.startswith("voluntary_ctxt_switches:"):
                        n = int(line.split()[1])
            by_thread[status.split("/")[-2] + " " + name] = n
        except OSError:
            pass  # a thread that ended
    return by_thread

def wakeups():
    return sum(thread_wakeups().values())

login = None
login_rss = 0.0
cpu_marks = {}
stored = []
first_cpu = last_cpu = 0.0
after_cpu = None
last = 0.0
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
                login, login_rss = now, rss_mb()
            elif line.startswith(b"msg.OnNewMessage alice@localhost ") and len(stored) < count:
                stored.append(now)
                if len(stored) in (1, count // 5 + 1, count - count // 5, count):
                    cpu_marks[len(stored)] = cpu_ns()
                if len(stored) == 1:
                    first_cpu = cpu_seconds()
                if len(stored) == count:
                    last_cpu, last = cpu_seconds(), now
    if len(stored) == count and now - last >= 20:
        after_cpu = cpu_seconds() - last_cpu
        break

if len(stored) < count or after_cpu is None:
    print(f"real road: {len(stored)} of {count} messages stored; the drain did not complete")
    sys.exit(1)
drained_rss = rss_mb()

def read_for(seconds):  # keeps the host's output read so that it never blocks on a full pipe; False at its end
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        ready, _, _ = select.select([fd], [], [], max(0.0, min(1.0, until - time.monotonic())))
        if ready and not os.read(fd, 1 << 16):
            return False
    return True

# Idle means nothing left to do: the login's archive catch-up may still page through what was drained, at the
# server's pace. The window starts once two seconds pass with at most one clock tick of CPU (at most 120 s on).
settle_start = time.monotonic()
while time.monotonic() - settle_start < 120:
    before = cpu_seconds()
    if not read_for(2.0) or cpu_seconds() - before <= 1.0 / tick:
        break
settled_after = time.monotonic() - settle_start
# Idle, signed in.
idle_cpu, idle_threads, idle_start = cpu_seconds(), thread_wakeups(), time.monotonic()
idle_wakeups = sum(idle_threads.values())
read_for(idle_seconds)
elapsed = time.monotonic() - idle_start
idle_cpu = (cpu_seconds() - idle_cpu) / elapsed
idle_wakeups = (wakeups() - idle_wakeups) / elapsed
# Which threads wake, for a miss to be traced: "<tid> <name>: wake-ups/s".
idle_by_thread = {t: (n - idle_threads.get(t, 0)) / elapsed for t, n in thread_wakeups().items()}
start = min(login if login is not None else stored[0], stored[0])
fifth = count // 5
with open(out, "w") as f:
    json.dump({
        "from_login": count / (stored[-1] - start),
        "first_after_login": stored[0] - start,
        "from_first": (count - 1) / (stored[-1] - stored[0]) if count > 1 else 0.0,
        "cpu_ms_per_message": (last_cpu - first_cpu) * 1000 / max(count - 1, 1),
        "first_fifth": fifth / (stored[fifth] - stored[0]) if fifth else 0.0,
        "last_fifth": fifth / (stored[-1] - stored[count - fifth - 1]) if fifth else 0.0,
        "first_fifth_cpu_us": (cpu_marks[fifth + 1] - cpu_marks[1]) / fifth / 1000 if fifth else 0.0,
        "last_fifth_cpu_us": (cpu_marks[count] - cpu_marks[count - fifth]) / fifth / 1000 if fifth else 0.0,
        "after_cpu": after_cpu,
        "rss_growth_mb": drained_rss - login_rss,
        "login_rss_mb": login_rss,
        "idle_core_share": idle_cpu,
        "idle_wakeups": idle_wakeups,
        "idle_seconds": elapsed,
        "settled_after": settled_after,
        "idle_by_thread": {t: round(r, 2) for t, r in sorted(idle_by_thread.items()) if r > 0},
    }, f)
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
drained=$?
[ -n "$profiler" ] && kill -INT "$profiler" && wait "$profiler"
set -e
printf 'quit\n' >&3
exec 3>&-
wait "$bob" 2>/dev/null || true
pids=()
[ "$drained" -eq 0 ] || exit 1

# The host's start and sign-in with what bob's store holds: the CPU it has used when UI event 69 is told and when
# the chat login is reported, and the CPU at each step of its start (--cpu-marks: the host's own reading, every
# thread's since the process began). Prints "<start-up CPU s> <sign-in CPU s> <step>=<ms>,...".
signin_cpu() {
  [ -p "$work/bob2.in" ] || mkfifo "$work/bob2.in" "$work/bob2.pipe"
  rm -f "$work/signin.out" "$work/signin.out.started"
  "$bin/kchat-host" $(host_args bob) --cpu-marks <"$work/bob2.in" >"$work/bob2.pipe" 2>&1 &
  local host=$!
  pids+=("$host")
  exec 3>"$work/bob2.in"
  python3 - "$host" "$work/bob2.pipe" "$work/signin.out" 3>&- <<'PY' &
import os, select, sys, time
pid, pipe, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
tick = os.sysconf("SC_CLK_TCK")
def cpu_seconds():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick
fd = os.open(pipe, os.O_RDONLY)
buffer, started, signed, marks, told = b"", None, None, [], False
while True:
    ready, _, _ = select.select([fd], [], [], 1.0)
    if not ready:
        continue
    chunk = os.read(fd, 1 << 16)
    if not chunk:
        break  # the host ended; its output is read to the end so that it never blocks on a full pipe
    buffer += chunk
    *complete, buffer = buffer.split(b"\n")
    for line in complete:
        words = line.split()
        if words[:2] == [b"host:", b"cpu"] and len(words) == 4 and words[2] == b"chat-login":
            if signed is None:
                signed = float(words[3]) / 1000  # the host's reading at the chat login, told before its line
        elif words[:2] == [b"host:", b"cpu"] and len(words) == 4:
            marks.append(f"{words[2].decode()}={words[3].decode()}")
            if words[2] == b"started" and started is None:
                started = float(words[3]) / 1000  # the host's own reading, finer than clock ticks
                open(out + ".started", "w").close()
        elif started is None and words[:2] == [b"ui", b"69"]:
            started = cpu_seconds()
        elif not told and line == b"msg.OnXmppLoggedIn 0":
            if signed is None:
                signed = cpu_seconds()
            with open(out + ".part", "w") as f:
                f.write(f"{started if started is not None else -1} {signed} {','.join(marks) or '-'}\n")
            os.rename(out + ".part", out)
            told = True
PY
  local reader=$!
  # The sign-in is asked for once the start-up's CPU is read: work it starts must not count as start-up.
  for _ in $(seq 1 300); do
    [ -e "$work/signin.out.started" ] && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  printf 'login bob@example.com any\nawait signed-in 30000\nawait chat 30000\n' >&3
  for _ in $(seq 1 1200); do
    [ -s "$work/signin.out" ] && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  printf 'quit\n' >&3
  exec 3>&-
  wait "$host" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  pids=()
  if [ ! -s "$work/signin.out" ]; then
    echo "bench-real-road: bob's host did not reach the chat login" >&2
    exit 1
  fi
  cat "$work/signin.out"
}

# <total rows>: bob's store padded with copies of its received rows (new ids, the chat's own session).
pad_store() {
  python3 - "$work/bob" "$1" <<'PY'
import glob, sqlite3, sys
folder, total = sys.argv[1], int(sys.argv[2])
for path in glob.glob(folder + "/messenger/*/msg.db"):
    db = sqlite3.connect(path, timeout=30)
    have = db.execute("SELECT count(*) FROM message").fetchone()[0]
    columns = [row[1] for row in db.execute("PRAGMA table_info(message)") if row[1] != "id"]
    copies = [f"m.{c} || '.' || n.i" if c in ("message_id", "archive_id") else f"m.{c}" for c in columns]
    base = db.execute("SELECT max(id) FROM message").fetchone()[0] or 0
    round_ = 0
    while have < total:
        round_ += 1
        db.execute(f"INSERT INTO message({', '.join(columns)}) SELECT {', '.join(copies)} "
                   f"FROM message m, (SELECT {round_} AS i) n WHERE m.id <= ? LIMIT ?", (base, total - have))
        have = db.execute("SELECT count(*) FROM message").fetchone()[0]
    db.commit()
    db.close()
PY
}

signin_cpu >"$work/signin.small"
read -r startup_small signin_small startup_marks <"$work/signin.small"
pad=${KCHAT_SIGNIN_PAD:-200000}
pad_store "$pad"
signin_cpu >"$work/signin.large"
read -r startup_large signin_large _ <"$work/signin.large"

# Stock clients drain messages on the same account: alice sends them while no client of bob is on. The one
# judged does the host's work with its durability and batching: what one read of the socket brings is stored in
# SQLite (WAL, synchronous=NORMAL, as the host's store) in one commit, as the host commits once per drain, and
# only then go the receipts those messages ask for. The other stores and acknowledges nothing: printed for
# reference.
stock_count=${KCHAT_STOCK_COUNT:-$((count < 5000 ? count : 5000))}
stock_drain() {  # <store 0|1> <text> <total confirmed after this round>: prints "<rate> <received>"
  alice_sends "$stock_count" "$3" "$2"
  /usr/bin/python3 - "bob@localhost" "bob-pass" 127.0.0.1 "$CHAT_SERVER_PORT" "$CHAT_SERVER_DIR/ca.pem" \
    "$stock_count" "$1" "$2" "$work/stock-$2.db" 2>"$work/stock.err" <<'PY'
import asyncio, sqlite3, ssl, sys, time

import slixmpp

jid, password, host, port, ca_file, count, store, text, db_path = sys.argv[1:10]
count, store = int(count), store == "1"


class Drain(slixmpp.ClientXMPP):
    def __init__(self):
        super().__init__(jid + "/stock", password)
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.times = []
        self.db = None
        self.receipts = []  # held until the read's commit
        if store:
            self.register_plugin("xep_0184", {"auto_ack": False, "auto_request": False})
            self.db = sqlite3.connect(db_path, isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=NORMAL")
            self.db.execute("CREATE TABLE IF NOT EXISTS message(id TEXT PRIMARY KEY, peer TEXT, body TEXT, at REAL)")
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)

    async def on_start(self, _):
        self.send_presence()

    # One read of the socket is one drain: its messages share a commit, then their receipts go.
    def data_received(self, data):
        if self.db is None:
            return super().data_received(data)
        self.db.execute("BEGIN")
        try:
            super().data_received(data)
        finally:
            self.db.execute("COMMIT")
        receipts, self.receipts = self.receipts, []
        for ack in receipts:
            ack.send()

    def on_message(self, message):
        if message["type"] not in ("chat", "normal") or not message["body"].startswith(text + " "):
            return
        if self.db is not None:
            self.db.execute("INSERT OR IGNORE INTO message VALUES(?, ?, ?, ?)",
                            (message["id"], message["from"].bare, message["body"], time.time()))
            if message["request_receipt"] and message["id"]:
                ack = self.make_message(mto=message["from"])
                ack["receipt"] = message["id"]
                self.receipts.append(ack)
        self.times.append(time.monotonic())
        if len(self.times) == count:
            self.disconnect()


client = Drain()
client.connect(address=(host, int(port)))
try:
    client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 600))
except asyncio.TimeoutError:
    pass
times = client.times
if len(times) < count:
    print(f"0 {len(times)}")
else:
    print(f"{(count - 1) / (times[-1] - times[0]) if count > 1 else 0.0} {len(times)}")
PY
}
stock_drain 1 again $((count + stock_count)) >"$work/stock.out"
stock_drain 0 bare $((count + 2 * stock_count)) >"$work/stock-bare.out"
read -r bare_rate bare_got <"$work/stock-bare.out"
if [ "$bare_got" -lt "$stock_count" ]; then
  echo "bench-real-road: the stock client that stores nothing received $bare_got of $stock_count messages" >&2
  exit 1
fi
read -r stock_rate stock_got <"$work/stock.out"
if [ "$stock_got" -lt "$stock_count" ]; then
  echo "bench-real-road: the stock client received $stock_got of $stock_count messages" >&2
  exit 1
fi

python3 - "$figures" "$count" "$pad" "$startup_small" "$signin_small" "$startup_large" "$signin_large" \
  "$stock_rate" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)" "$stock_count" "$bare_rate" "$startup_marks" <<'PY'
import json, sys
f = json.load(open(sys.argv[1]))
count, pad = int(sys.argv[2]), int(sys.argv[3])
startup_small, signin_small, startup_large, signin_large, stock = map(float, sys.argv[4:9])
print(f"machine load average (1, 5, 15 min): {sys.argv[9]} before the drain, {sys.argv[10]} at the end")
print(f"real road, {count} offline messages: {f['from_login']:.0f}/s from the chat login (the first stored "
      f"{f['first_after_login']:.2f} s after it), {f['from_first']:.0f}/s from the first stored, "
      f"{f['cpu_ms_per_message']:.3f} ms of CPU per message; first fifth {f['first_fifth']:.0f}/s, last fifth "
      f"{f['last_fifth']:.0f}/s; a stock client storing each message before its receipt {stock:.0f}/s from its "
      f"first of {sys.argv[11]}, one storing and acknowledging nothing {float(sys.argv[12]):.0f}/s")
missed = False
def judge(what, value, goal, relation):
    global missed
    ok = value >= goal / 1.05 if relation == ">=" else value <= goal * 1.05
    missed |= not ok
    print(f"{what}: {value:.3f} (goal {relation} {goal}){'' if ok else ' MISSED'}")
judge("real road, messages/s from the chat login", f["from_login"], 2000, ">=")
judge("real road, host's rate from the first stored / stock client's", f["from_first"] / stock if stock else 0, 0.6, ">=")
# The fifths are figures, not goals: a drain's messages share one commit, so both a fifth's rate and its CPU per
# message follow the server's pace (a backlog at the start makes drains of hundreds of messages, the server's
# own pace later makes small ones). That the cost per message does not grow with the chat is judged by
# messenger_receive_bench and xmpp_drain_bench (scripts/bench.sh), which hold the batching fixed.
if f["first_fifth_cpu_us"] and f["last_fifth_cpu_us"]:
    print(f"real road, CPU per message in the first fifth {f['first_fifth_cpu_us']:.0f} us, in the last "
          f"{f['last_fifth_cpu_us']:.0f} us (a figure)")
judge("real road, CPU seconds in the 20 s after the drain", f["after_cpu"], 1.0, "<=")
judge(f"RSS growth over the drain of {count} messages, MB", f["rss_growth_mb"], 40, "<=")
judge(f"idle signed in over {f['idle_seconds']:.0f} s, share of a core in %", f["idle_core_share"] * 100, 0.3, "<=")
judge(f"idle signed in over {f['idle_seconds']:.0f} s, wake-ups/s", f["idle_wakeups"], 5, "<=")
print(f"idle measured from {f['settled_after']:.0f} s after those 20 s, once the host was quiet")
print("idle wake-ups/s by thread: " + ", ".join(f"{t} {r}" for t, r in f["idle_by_thread"].items()))
judge("start-up to UI event 69, CPU ms", startup_small * 1000, 60, "<=")
# Where the start's CPU went: each step's share, from the host's own readings at their ends.
steps = {"main": "the program and its libraries loaded, bound and initialised",
         "services": "the host's stores opened", "stand-ins": "the host's stand-ins",
         "module": "the module loaded, bound and initialised",
         "started": "the module's managers started, to UI event 69"}
split, before = [], 0.0
for mark in (sys.argv[13].split(",") if sys.argv[13] != "-" else []):
    step, _, ms = mark.partition("=")
    split.append(f"{step} {float(ms) - before:.1f} ({steps.get(step, step)})")
    before = float(ms)
if split:
    print("start-up split, CPU ms by step: " + "; ".join(split))
print(f"sign-in CPU from the host's start to the chat login: {signin_small:.3f} s with {count} messages stored, "
      f"{signin_large:.3f} s with {pad}")
judge(f"sign-in CPU with {pad} messages / with {count}", signin_large / signin_small if signin_small else 0, 1.5, "<=")
sys.exit(1 if missed else 0)
PY
