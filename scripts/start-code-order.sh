#!/usr/bin/env bash
# Writes the lists of functions the host's start runs, one for each file whose code the start touches after the
# program is loaded: cmake/start_functions/module.txt (libkChatApp.so), hux.txt (libhux) and host.txt
# (kchat-host). Each file's optimised link places the functions of its list together (cmake/module_order.cmake),
# so the start's code shares a few page windows instead of touching one window for each helper, template and
# thunk scattered over the text; each first touch of a window is a page fault.
#
# Made from a traced run: the Release host started twice under callgrind (on a new data folder, then on the
# folder that first start made, as a user's next start is); the run is cut at the host's CPU marks. A list holds
# the functions run from the mark "main" (the program loaded) to the mark "started" (UI event 69), less those
# already run before "main" (what `kchat-host --version` runs too, left where it is), then those only the rest
# of after-init and the quit ran. A name the code no longer has is skipped by the link, so a stale list costs
# only layout; rerun this after changing what the start runs, and commit the lists.
#
#   scripts/start-code-order.sh [build folder, default build-rel]
#
# Needs valgrind and python3, and a Release build of kchat-host and the module in the build folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-rel}" && pwd)"
host="$build/bin/kchat-host"
for need in "$host" "$build/bin/libkChatApp.so" "$build/bin/libhux.so"; do
  [[ -e "$need" ]] || { echo "start-code-order: no $need (build Release first)" >&2; exit 2; }
done
for tool in valgrind python3; do
  command -v "$tool" >/dev/null || { echo "start-code-order: needs $tool" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
for run in first next; do
  mkdir "$work/$run"
  # A profile is written before each CPU mark.
  valgrind --tool=callgrind --demangle=no --dump-before='_ZN10kchat_host7CpuMark*' \
    --callgrind-out-file="$work/$run/out.%p" \
    "$host" --cpu-marks --data-dir "$work/data" </dev/null >"$work/$run/host.txt" 2>"$work/$run/valgrind.txt" ||
    { echo "start-code-order: the $run start failed (see below)" >&2; cat "$work/$run/valgrind.txt" >&2; exit 1; }
  grep -q "^host: cpu started " "$work/$run/host.txt" ||
    { echo "start-code-order: the $run start never reached UI event 69" >&2; exit 1; }
done

python3 - "$work" "$build/bin" "$root/cmake/start_functions" <<'EOF'
import os, re, sys

work, bindir, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
files = {
    "module": os.path.realpath(os.path.join(bindir, "libkChatApp.so")),
    "hux": os.path.realpath(os.path.join(bindir, "libhux.so")),
    "host": os.path.realpath(os.path.join(bindir, "kchat-host")),
}
by_path = {path: name for name, path in files.items()}
# For each file: functions run before the mark "main", from it to "started", and after "started".
seen = {name: (set(), set(), set()) for name in files}
for run in ("first", "next"):
    marks = [l.split()[2] for l in open(os.path.join(work, run, "host.txt")) if l.startswith("host: cpu ")]
    listed = os.listdir(os.path.join(work, run))
    numbered = sorted((f for f in listed if re.fullmatch(r"out\.\d+\.\d+", f)), key=lambda f: int(f.rsplit(".", 1)[1]))
    # The host's own last profile only: a process it forks writes one of its own.
    last = [f for f in listed if numbered and f == numbered[0].rsplit(".", 1)[0]]
    # Part k holds the work up to the k-th mark, the last one (no number) what follows the last mark. Names are
    # numbered once for the whole run, so every part is read, in order.
    parts = [os.path.join(work, run, f) for f in numbered + last]
    objects, functions = {}, {}
    for k, part in enumerate(parts):
        phase = 0 if k <= marks.index("main") else 1 if k <= marks.index("started") else 2
        current = None
        for line in open(part, errors="replace"):
            line = line.rstrip("\n")
            m = re.match(r"^c?ob=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(2):
                    objects[m.group(1)] = os.path.realpath(m.group(2))
                if line.startswith("ob="):
                    current = by_path.get(objects.get(m.group(1)))
                continue
            m = re.match(r"^c?fn=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(2):
                    functions[m.group(1)] = m.group(2)
                if line.startswith("fn=") and current:
                    # Names as the linker has them: callgrind marks a recursion's cycles with a suffix.
                    name = re.sub(r"'\d+$", "", functions.get(m.group(1), ""))
                    if name and not name.startswith("0x"):
                        seen[current][phase].add(name)
os.makedirs(outdir, exist_ok=True)
for name, (before, start, after) in seen.items():
    start = start - before
    after = after - before - start
    with open(os.path.join(outdir, name + ".txt"), "w") as f:
        f.write(f"# The functions of {os.path.basename(files[name])} the host's start runs after the program is loaded, up to\n")
        f.write("# UI event 69, placed together at its link. Written by scripts/start-code-order.sh; rerun it after\n")
        f.write("# changing what the start runs.\n")
        for n in sorted(start):
            f.write(n + "\n")
        f.write("# After UI event 69: the rest of after-init and the quit, placed behind the start's.\n")
        for n in sorted(after):
            f.write(n + "\n")
    print(f"start-code-order: {name}: {len(start)} functions of the start and {len(after)} after it")
EOF
