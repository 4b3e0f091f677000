#!/usr/bin/env bash
# Two hosts chatting through the local chat server: the server starts (scripts/chat-server.sh, which
# installs prosody when missing), alice and bob become each other's contacts, two kchat-host programs sign
# in with the scripted web-service stand-in (its answer names each chat account), alice sends a text with
# non-ASCII and <&> characters, bob prints it as received and lists it; both quit and the server stops.
#
#   scripts/two-hosts.sh [BIN-DIR]    BIN-DIR holds kchat-host and libkChatApp.so (default: the installed
#                                     tree's program folder, else build/bin)
#
# CHAT_SERVER_PORT chooses the server's port (default 15222); its folder is a scratch folder removed at
# the end. Each host's lines are printed with [alice] or [bob] in front.
set -euo pipefail
# Beside chat-server.sh, in the source tree's scripts/ and among the installed examples alike.
here="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd -P)"
if [ $# -ge 1 ]; then
  bin=$1
elif [[ "$here" == */share/kchat/examples ]]; then
  bin="${here%/share/kchat/examples}/bin"  # installed: <prefix>/share/kchat/examples
else
  bin=build/bin
fi
[ -x "$bin/kchat-host" ] || { echo "two-hosts.sh: no kchat-host in $bin (give the folder that holds it)" >&2; exit 2; }
bin="$(cd "$bin" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kchat-two-hosts.XXXXXX")"
# The server may run as the unprivileged prosody user, which must reach its folder.
chmod 0755 "$work"
export CHAT_SERVER_DIR="$work/server"
port="${CHAT_SERVER_PORT:-15222}"
pids=()
cleanup() {
  { exec 3>&- 4>&-; } 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$here/chat-server.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$here/chat-server.sh" start
"$here/chat-server.sh" befriend alice bob

signin() {  # <user>: a sign-in answer naming <user>@localhost as the chat account
  cat >"$work/$1.json" <<JSON
{"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": "OnLoginResult", "code": 0,
 "profile": {"2": "uid-$1", "3": "$1@example.com", "17": 100, "30": "$1@localhost", "31": "$1-pass"}}]}]}
JSON
}

start_host() {  # <user> <fd>: one host signed in as <user>, its commands written to the given descriptor
  local user="$1"
  signin "$user"
  mkfifo "$work/$user.in"
  "$bin/kchat-host" --data-dir "$work/$user" --ws-script "$work/$user.json" --chat-server "127.0.0.1:$port" \
    --chat-ca "$CHAT_SERVER_DIR/ca.pem" <"$work/$user.in" 2>&1 | sed -u "s/^/[$user] /" | tee "$work/$user.out" &
  pids+=($!)
}

wait_for() {  # <user> <line> <seconds>: until the host printed the line
  local user="$1" line="$2" tries=$(($3 * 10))
  while ! grep -qxF "[$user] $line" "$work/$user.out" 2>/dev/null; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "two hosts: $user did not print: $line" >&2
      exit 1
    fi
    sleep 0.1
  done
}

start_host bob
exec 3>"$work/bob.in"
start_host alice
exec 4>"$work/alice.in"
for fd in 3 4; do
  printf 'login %s@example.com any\nawait signed-in 30000\nawait chat 30000\n' "$([ $fd = 3 ] && echo bob || echo alice)" >&$fd
done
wait_for bob "host: await chat -> reached" 30
wait_for alice "host: await chat -> reached" 30
# Each knows the other once its roster is in.
wait_for alice "msg.OnBuddyInfoChanged bob@localhost" 10
wait_for bob "msg.OnBuddyInfoChanged alice@localhost" 10

text='Grüße <&> from alice ☃'
printf 'send bob@localhost %s\n' "$text" >&4
wait_for bob "host: received alice@localhost \"$text\"" 20
printf 'history alice@localhost\nquit\n' >&3
printf 'history bob@localhost\nquit\n' >&4
exec 3>&- 4>&-
wait "${pids[@]}"
pids=()
echo "two hosts: bob received alice's message"
