#!/usr/bin/env bash
# Writes cmake/module_start_functions.txt: every function of the module that the host's start runs, up to UI
# event 69, as the linker names them. The module's link places them together, after the names it finds in its
# objects (cmake/start_order.cmake), so the start's code shares a few page windows instead of touching one
# window for each helper, template and thunk scattered over the module's text.
#
# Made from a traced run: the Release host started twice under callgrind (on a new data folder, then on the
# folder that first start made, as a user's next start is), counting the module's functions run before the
# host's CPU mark at UI event 69. A name the code no longer has is skipped by the link, so a stale list costs
# only the layout; rerun this after changing what the start runs, and commit the list.
#
#   scripts/module-start-order.sh [build folder, default build-rel]
#
# Needs valgrind and python3, and a Release build of kchat-host and the module in the build folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-rel}"
host="$build/bin/kchat-host"
module="$build/bin/libkChatApp.so"
out="$root/cmake/module_start_functions.txt"
for need in "$host" "$module"; do
  [[ -x "$need" || -f "$need" ]] || { echo "module-start-order: no $need (build Release first)" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "module-start-order: needs valgrind" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
for run in first next; do
  mkdir "$work/$run"
  # A profile is written before each CPU mark: the parts before the mark at UI event 69 are the start.
  valgrind --tool=callgrind --demangle=no --dump-before='_ZN10kchat_host7CpuMark*' \
    --callgrind-out-file="$work/$run/out.%p" \
    "$host" --cpu-marks --data-dir "$work/data" </dev/null >"$work/$run/host.txt" 2>"$work/$run/valgrind.txt" ||
    { echo "module-start-order: the $run start failed (see below)" >&2; cat "$work/$run/valgrind.txt" >&2; exit 1; }
  grep -q "^host: cpu started " "$work/$run/host.txt" ||
    { echo "module-start-order: the $run start never reached UI event 69" >&2; exit 1; }
done

python3 - "$work" "$module" "$out" <<'EOF'
import os, re, sys

work, module, out = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
names, later = set(), set()
for run in ("first", "next"):
    marks = [l.split()[2] for l in open(os.path.join(work, run, "host.txt")) if l.startswith("host: cpu ")]
    files = os.listdir(os.path.join(work, run))
    numbered = sorted((f for f in files if re.fullmatch(r"out\.\d+\.\d+", f)), key=lambda f: int(f.rsplit(".", 1)[1]))
    # Only the host's own profile: a process it forks writes one of its own.
    last = [f for f in files if numbered and f == numbered[0].rsplit(".", 1)[0]]
    parts = [os.path.join(work, run, f) for f in numbered + last]
    # Part k holds the work up to the k-th mark; the parts up to the mark "started" are the start, the last
    # one (no number) the rest of after-init and the quit. Names are numbered once for the whole run, so every
    # part is read, in order.
    objects, functions = {}, {}
    for k, part in enumerate(parts):
        into = names if k <= marks.index("started") else later
        current = None
        for line in open(part, errors="replace"):
            m = re.match(r"^c?ob=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(2):
                    objects[m.group(1)] = os.path.realpath(m.group(2))
                if line.startswith("ob="):
                    current = objects.get(m.group(1))
                continue
            m = re.match(r"^c?fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(2):
                    functions[m.group(1)] = m.group(2)
                if line.startswith("fn=") and current == module:
                    # Names as the linker has them: callgrind marks a recursion's cycles with a suffix.
                    name = re.sub(r"'\d+$", "", functions.get(m.group(1), ""))
                    if name and not name.startswith("0x"):
                        into.add(name)
with open(out, "w") as f:
    f.write("# The module's functions the host's start runs to UI event 69, placed together at its link.\n")
    f.write("# Written by scripts/module-start-order.sh from a traced run; rerun it after changing the start.\n")
    for name in sorted(names):
        f.write(name + "\n")
    f.write("# After UI event 69: the rest of after-init and the quit, placed behind the start's.\n")
    for name in sorted(later - names):
        f.write(name + "\n")
print(f"module-start-order: {len(names)} functions of the start and {len(later - names)} after it written to {out}")
EOF
