#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; says how long
# the set-up, the build and the tests took (wall time, and the CPU time of what they ran).
#   KCHAT_JOBS=N scripts/test.sh    builds and runs N jobs at a time instead of one per core
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${KCHAT_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: KCHAT_JOBS must be a whole number of 1 or more, not '$jobs'" >&2; exit 2; }
TIMEFORMAT="%0R s (CPU %1U s user + %1S s system)"
summary=()
phase() {  # phase <name> <command...>: runs it timed, keeps the figure for the summary
  local name=$1 took rc=0
  shift
  exec 3>&1 4>&2
  took=$( { time "$@" 1>&3 2>&4; } 2>&1) || rc=$?
  exec 3>&- 4>&-
  [ "$rc" -eq 0 ] || took="${took:-?} (failed)"
  summary+=("$name: $took")
  echo "test.sh: $name took $took"
  return "$rc"
}
report() {
  local line
  for line in "${summary[@]}"; do echo "test.sh: $line"; done
}
trap report EXIT

# The layout lint first: an include that runs up the layers stops the run before anything is built.
phase layers bash scripts/check-layers.sh
phase setup scripts/setup.sh
# A clone in another folder hits the same ccache entries: paths inside the clone are hashed relative to it
# and the working folder is not hashed. Set for this run only, not in the user's ccache configuration.
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
# Unit-test programs run in shards (tests/CMakeLists.txt says why).
configure() { cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKCHAT_SANITIZE=ON -DKCHAT_TEST_SHARDS=4 >/dev/null; }
phase configure configure
phase build cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase tests ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300
