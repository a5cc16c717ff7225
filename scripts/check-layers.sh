#!/usr/bin/env bash
# Names every include that points from a folder of src/ to a folder above it.
# The rooms, from the top: app, dialogs, show, keystone, control, mixer,
# widgets, media, core; platform stands beside core and may be used by all.
# Exit status 1 when any include points upward.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
order=(app dialogs show keystone control mixer widgets media core)
declare -A ranks
for i in "${!order[@]}"; do ranks[${order[$i]}]=$i; done
bad=0
while IFS= read -r -d '' file; do
    rel="${file#"$src"/}"
    room="${rel%%/*}"
    [[ "$rel" == */* ]] || continue
    from=""
    [[ "$room" == platform ]] || from="${ranks[$room]:-}"
    [[ "$room" == platform || -n "$from" ]] || continue
    while IFS= read -r line; do
        target="${line#*\"}"
        target="${target%%/*}"
        [[ "$target" == platform ]] && continue
        to="${ranks[$target]:-}"
        [[ -n "$to" ]] || continue
        if [[ "$room" == platform ]]; then
            [[ "$target" == core ]] && continue  # platform may use core only
        elif (( to >= from )); then
            continue
        fi
        {
            echo "upward include: $rel: $line"
            bad=1
        }
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
exit $bad
