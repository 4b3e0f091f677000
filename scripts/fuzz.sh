#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs one: scripts/fuzz.sh <name> [seconds]
# <name> is a file fuzz/<name>_fuzz.cpp; its seeds are fuzz/seeds/<name>/; new finds go to build-fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
name=${1:?usage: scripts/fuzz.sh <name> [seconds]}
seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKCHAT_SANITIZE=ON \
  -DKCHAT_LIBFUZZER=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz --target "${name}_fuzz"
mkdir -p "build-fuzz/corpus/$name"
exec "build-fuzz/bin/${name}_fuzz" -max_total_time="$seconds" "build-fuzz/corpus/$name" "fuzz/seeds/$name"
