#!/usr/bin/env bash
# A short scripted session of the host program: start, a few lifecycle messages, an e-mail sign-in
# answered by the scripted web-service stand-in, quit.
set -euo pipefail
bin="${1:-build/bin}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
data="$(mktemp -d "${TMPDIR:-/tmp}/kchat-demo.XXXXXX")"
trap 'rm -rf "$data"' EXIT
{
  sleep 0.5
  echo "active"
  echo "network 0 0"
  echo "appevent 0 hello"
  echo "login ann@example.com demo-password"
  sleep 1
  echo "inactive"
  sleep 0.3
  echo "quit"
} | "$bin/kchat-host" --data-dir "$data" --ws-script "$here/signin.json"
