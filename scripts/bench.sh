#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one once (each runs its sides interleaved over its
# repetitions), then prints one line per ratio or figure with its goal ("... N.NN CPU ... (goal <= X)"), so
# anyone can see where the project stands, and the figures shown without a goal. Exits non-zero when a goal line
# misses its goal by more than 5% on CPU (or on its own figure: MB, ms of CPU, % of a core, wake-ups/s), or a
# goal could not be measured.
#   scripts/bench.sh [-j N | --jobs N] [benchmark arguments...]
# The build uses N jobs (default: nproc; on a shared machine ask for fewer). Other arguments go to every
# benchmark (for example --benchmark_repetitions=9). KCHAT_BENCH_BUILD names the build folder (default
# build-rel).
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
build=${KCHAT_BENCH_BUILD:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKCHAT_BUILD_TESTS=ON >/dev/null
targets=()
for src in bench/*_bench.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null
logs=$build/bench-logs
mkdir -p "$logs"
lines=()
for name in "${targets[@]}"; do
  bench=$build/bin/$name
  echo "bench.sh: running $name" >&2
  if "$bench" --benchmark_color=false ${args[@]+"${args[@]}"} >"$logs/$name.txt" 2>&1; then
    while IFS= read -r line; do lines+=("$name: $line"); done < <(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.txt" | grep -E 'goal|not measured|a figure' || true)
  else
    lines+=("$name: failed (see $logs/$name.txt)")
  fi
done
printf '%s\n' "${lines[@]}"
# A goal line is judged on its CPU ratio, or on its first figure in MB (memory), in ms of CPU, in % of a core or
# in wake-ups/s: more than 5% past the goal is a miss.
missed=0
for line in "${lines[@]}"; do
  case "$line" in
    *"not measured"* | *": failed (see"*) ;;
    *"goal <="* | *"goal >="*) ;;
    *) continue ;;
  esac
  verdict=$(awk -v line="$line" 'BEGIN {
    if (line ~ /not measured|: failed \(see/) { print "unmeasured"; exit }
    if (!match(line, /[0-9.]+ (CPU|MB|ms of CPU|% of a core|wake-ups\/s)/)) { print "unmeasured"; exit }
    split(substr(line, RSTART, RLENGTH), v, " ")
    cpu = v[1] + 0
    if (!match(line, /goal (<=|>=) [0-9.]+/)) { print "unmeasured"; exit }
    split(substr(line, RSTART, RLENGTH), g, " ")
    goal = g[3] + 0
    if ((g[2] == "<=" && cpu > goal * 1.05) || (g[2] == ">=" && cpu < goal / 1.05)) print "missed"; else print "met"
  }')
  if [ "$verdict" != met ]; then
    echo "bench.sh: $verdict: $line" >&2
    missed=1
  fi
done
exit "$missed"
