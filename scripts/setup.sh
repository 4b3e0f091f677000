#!/usr/bin/env bash
# Installs the build dependencies from Debian packages; does nothing when all are present.
#   scripts/setup.sh [--package]    --package adds what scripts/package.sh needs (lintian), which the
#                                   tests do not: a cold CI would spend minutes installing it for nothing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config ccache libjsoncpp-dev libtinyxml-dev libsqlite3-dev libssl-dev
      libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev python3-icalendar libstrophe-dev mold lld
      python3-slixmpp libidn2-dev libsystemd-dev)
[ "${1:-}" = --package ] && pkgs+=(lintian)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
