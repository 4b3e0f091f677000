#!/usr/bin/env bash
# A short scripted session of the host program: start, a few lifecycle messages, an e-mail sign-in
# answered by the scripted web-service stand-in, the chat login to the scripted stand-in chat server and
# a message arriving and listed, a public-room search answered, a GIF search left unanswered at quit, an
# instant meeting and a join by number run by the stand-in meeting process, quit.
#
#   demo.sh [BIN-DIR]    BIN-DIR holds kchat-host; without it, the program folder of the tree this script was
#                        installed into (<prefix>/bin beside <prefix>/share/kchat/examples), else build/bin.
set -euo pipefail
# The folder the script is in, links resolved (the doc folder links to the examples).
here="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd -P)"
if [ $# -ge 1 ]; then
  bin=$1
elif [[ "$here" == */share/kchat/examples ]]; then
  bin="${here%/share/kchat/examples}/bin"  # installed: <prefix>/share/kchat/examples
else
  bin=build/bin
fi
if [ ! -x "$bin/kchat-host" ]; then
  echo "demo.sh: no kchat-host in $bin (give the folder that holds it)" >&2
  exit 2
fi
data="$(mktemp -d "${TMPDIR:-/tmp}/kchat-demo.XXXXXX")"
trap 'rm -rf "$data"' EXIT
{
  sleep 0.5
  echo "active"
  echo "network 0 0"
  echo "appevent 0 hello"
  echo "login ann@example.com demo-password"
  echo "await signed-in"
  echo "await msg Grüße"
  echo "history bob@chat.127.0.0.1"
  echo "sessions"
  echo "roster"
  echo "rooms search team"
  echo "gif search cats"
  echo "settings"
  echo "update-check"
  echo "meetings"
  echo "calls"
  echo "start"
  echo "await 2"
  echo "state"
  echo "rooms"
  echo "leave"
  echo "await 0"
  echo "join 987654321"
  echo "await 2"
  echo "state"
  echo "leave"
  echo "await 0"
  echo "inactive"
  echo "quit"
} | "$bin/kchat-host" --data-dir "$data" --ws-script "$here/signin.json" --xmpp-script "$here/chat.json"
