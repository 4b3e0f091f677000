#!/usr/bin/env bash
# A documented script runs as written against the built host: exit 0, every host it starts ends with
# "host: exit 0" and, in a sanitized build, no sanitizer report, also at exit (a request still pending when
# the module goes). A script that starts the chat server gets a port free at the start of the test.
#   docs_script_test.sh SCRIPT BIN-DIR HOSTS
set -uo pipefail
script="$1" bin="$2" hosts="$3"
out="$(mktemp "${TMPDIR:-/tmp}/kchat-docs-script-test.XXXXXX")"
trap 'rm -f "$out"' EXIT
CHAT_SERVER_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export CHAT_SERVER_PORT
"$script" "$bin" >"$out" 2>&1
code=$?
exits="$(grep -cE '(^|\] )host: exit 0$' "$out")"
if [ "$code" -ne 0 ] || grep -qE "runtime error|Sanitizer" "$out" || [ "$exits" -ne "$hosts" ]; then
  cat "$out"
  echo "FAIL: $(basename "$script") ended with $code, $exits of $hosts hosts exited 0, or a sanitizer reported"
  exit 1
fi
echo "$(basename "$script"): exit 0, $hosts host(s) exited 0, no sanitizer report"
