#!/usr/bin/env bash
# Builds Release and runs every benchmark once (each runs its sides interleaved over its repetitions), then
# prints one line per ratio with its goal, so anyone can see where the project stands. Extra arguments go
# to every benchmark (for example --benchmark_repetitions=9).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
export CCACHE_BASEDIR=$(pwd) CCACHE_NOHASHDIR=1
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel -j"$(nproc)" >/dev/null
logs=build-rel/bench-logs
mkdir -p "$logs"
lines=()
for bench in build-rel/bin/*_bench; do
  name=$(basename "$bench")
  echo "bench.sh: running $name" >&2
  if "$bench" --benchmark_color=false "$@" >"$logs/$name.txt" 2>&1; then
    while IFS= read -r line; do lines+=("$name: $line"); done < <(grep -E 'goal' "$logs/$name.txt" || true)
  else
    lines+=("$name: failed (see $logs/$name.txt)")
  fi
done
printf '%s\n' "${lines[@]}"
