#!/usr/bin/env bash
# No program or library of the build loads a library from the folder it is started from: every RUNPATH or RPATH
# entry of every ELF file under the build's bin folder (where the build's programs and libraries are made) is
# $ORIGIN-based. An empty entry is the working folder to the loader, and a relative one is taken from it.
# Argument: <build dir>
set -euo pipefail
bin=$1/bin
[ -d "$bin" ] || { echo "FAIL: no folder $bin"; exit 1; }
checked=0
bad=0
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    IFS=: read -r -a entries <<<"$path"
    # A trailing ':' leaves no element to the read above.
    [[ $path == *: ]] && entries+=("")
    for entry in "${entries[@]}"; do
      if [[ ! $entry =~ ^\$(ORIGIN|\{ORIGIN\})(/|$) ]]; then
        echo "FAIL: ${file#"$1"/} searches [$path]: the entry '$entry' is not \$ORIGIN-based"
        bad=$((bad + 1))
        break
      fi
    done
  done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done < <(find "$bin" -type f -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file under $bin"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "runpath: $checked ELF files under $bin, every search path entry \$ORIGIN-based"
