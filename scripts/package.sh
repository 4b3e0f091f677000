#!/usr/bin/env bash
# Builds the Release packages (libhux0, kchat-dev, kchat-host) in a build folder of their own and judges them
# with lintian. Fails when the build or CPack fails, when CPack warns, when a package is missing, or when
# lintian reports an error or a warning (its informational and pedantic notes are printed too).
#
#   scripts/package.sh [BUILD-DIR]    default build-package; the .debs land in BUILD-DIR/packages
#
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: the build tool's).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${1:-build-package}
fail() { echo "package.sh: $*" >&2; exit 1; }

scripts/setup.sh --package
command -v lintian >/dev/null || fail "lintian is not installed"
# The same ccache entries from any clone (scripts/test.sh says why).
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCHAT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

out=$(cd "$build" && pwd)/packages
rm -rf "$out"
log=$(cd "$build" && cpack -G DEB -B "$out" 2>&1) || { echo "$log"; fail "cpack failed"; }
if grep -qi "warning" <<<"$log"; then
  echo "$log"
  fail "cpack warns"
fi
debs=()
for name in libhux0 kchat-dev kchat-host; do
  deb=$(ls "$out/${name}"_*.deb 2>/dev/null) || fail "no package $name"
  debs+=("$deb")
done

echo "package.sh: lintian ${debs[*]##*/}"
lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning "${debs[@]}" \
  || fail "lintian reports an error or a warning"
echo "package.sh: ${#debs[@]} packages in $out, no lintian error or warning"
