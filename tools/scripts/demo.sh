#!/usr/bin/env bash
# A short scripted session of the host program: start, a few lifecycle messages, quit.
set -euo pipefail
bin="${1:-build/bin}"
data="$(mktemp -d "${TMPDIR:-/tmp}/kchat-demo.XXXXXX")"
trap 'rm -rf "$data"' EXIT
{
  sleep 0.5
  echo "active"
  echo "network 0 0"
  echo "appevent 0 hello"
  echo "inactive"
  sleep 0.3
  echo "quit"
} | "$bin/kchat-host" --data-dir "$data"
