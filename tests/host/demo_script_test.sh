#!/usr/bin/env bash
# The documented demo session runs as written against the built host: exit 0 and, in a sanitized build, no
# sanitizer report, also at exit (a request still pending when the module goes).
#   demo_script_test.sh SOURCE-DIR BIN-DIR
set -uo pipefail
out="$(mktemp "${TMPDIR:-/tmp}/kchat-demo-test.XXXXXX")"
trap 'rm -f "$out"' EXIT
"$1/tools/scripts/demo.sh" "$2" >"$out" 2>&1
code=$?
if [ "$code" -ne 0 ] || grep -qE "runtime error|Sanitizer" "$out" || ! grep -qx "host: exit 0" "$out"; then
  cat "$out"
  echo "FAIL: the demo ended with $code or a sanitizer report"
  exit 1
fi
echo "demo: exit 0, no sanitizer report"
