#!/usr/bin/env bash
# Fails on an include that runs up the layers, naming each one. Layers, bottom first:
#   0 platform; 1 messenger_store chat_transport messenger_files sync e2e callout maintenance;
#   2 messenger meetings signin scheduling; 3 app module.
# A folder may include its own layer and those below it; tests, tools, bench and fuzz are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A rank=([platform]=0 [messenger_store]=1 [chat_transport]=1 [messenger_files]=1 [sync]=1 [e2e]=1
  [callout]=1 [maintenance]=1 [messenger]=2 [meetings]=2 [signin]=2 [scheduling]=2 [app]=3 [module]=3)
found=0
while IFS= read -r line; do
  from=${line%%/*}
  [[ $line =~ ^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+\"([a-z_]+)/ ]] || continue
  to=${BASH_REMATCH[1]}
  [[ -n ${rank[$from]:-} && -n ${rank[$to]:-} ]] || continue
  if (( rank[$to] > rank[$from] )); then
    echo "check-layers: upward include: $line" >&2
    found=1
  fi
done < <(git grep -n -E '^\s*#\s*include\s+"[a-z_]+/' -- "${!rank[@]}" | sort)
(( found )) || echo "check-layers: no upward include"
exit "$found"
