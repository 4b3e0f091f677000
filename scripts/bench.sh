#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one once (each runs its sides interleaved over its
# repetitions), then prints one line per ratio with its goal, so anyone can see where the project stands.
#   scripts/bench.sh [-j N | --jobs N] [benchmark arguments...]
# The build uses N jobs (default: nproc; on a shared machine ask for fewer). Other arguments go to every
# benchmark (for example --benchmark_repetitions=9).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j | --jobs) jobs=${2:?"$1 needs a number"}; shift 2 ;;
    -j* ) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
case "$jobs" in '' | *[!0-9]* | 0) echo "bench.sh: build jobs must be a positive number, not '$jobs'" >&2; exit 2 ;; esac
scripts/setup.sh >/dev/null
export CCACHE_BASEDIR=$(pwd) CCACHE_NOHASHDIR=1
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCHAT_BUILD_TESTS=ON >/dev/null
targets=()
for src in bench/*_bench.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build build-rel -j"$jobs" --target "${targets[@]}" >/dev/null
logs=build-rel/bench-logs
mkdir -p "$logs"
lines=()
for name in "${targets[@]}"; do
  bench=build-rel/bin/$name
  echo "bench.sh: running $name" >&2
  if "$bench" --benchmark_color=false ${args[@]+"${args[@]}"} >"$logs/$name.txt" 2>&1; then
    while IFS= read -r line; do lines+=("$name: $line"); done < <(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.txt" | grep -E 'goal|not measured' || true)
  else
    lines+=("$name: failed (see $logs/$name.txt)")
  fi
done
printf '%s\n' "${lines[@]}"
