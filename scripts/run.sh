#!/usr/bin/env bash
# Builds the module and the host program, runs a short scripted session of kchat-host, then two hosts
# chatting through a local chat server (scripts/two-hosts.sh; prosody is installed when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKCHAT_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ ! -x build/bin/kchat-host ]; then
  echo "built the tree; the host program kchat-host arrives with the module"
  exit 0
fi
tools/scripts/demo.sh build/bin
exec scripts/two-hosts.sh build/bin
