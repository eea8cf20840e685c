#!/usr/bin/env bash
# Fails when an engine folder includes a folder above it in the layer order, or anything from the
# front ends (cli/, app/) or Qt. The engine stays a stack of layers with no loop: a newcomer reads
# the architecture from the folder list, and a front end can never leak into the engine.
# Usage: scripts/check_layers.sh [SOURCE_ROOT]   (default: the repository holding this script)
#        scripts/check_layers.sh --self-test      (the check accepts a sound tree, rejects bad ones)
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

if [[ "${1:-}" == --self-test ]]; then
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    # Each case: the file to write, its one include line, and whether the check must pass.
    cases=(
        "engine/basic/a.cpp|#include \"engine/fs/fat/b.h\"|pass"
        "engine/core/a.cpp|#include \"engine/core/b.h\"|pass"
        "engine/fs/a.cpp|#include \"engine/basic/b.h\"|fail"
        "engine/recovery/fat/a.cpp|#include \"engine/results/b.h\"|pass"
        "engine/fs/fat/a.h|#include \"engine/results/b.h\"|fail"
        "engine/results/a.cpp|#include \"engine/recovery/b.h\"|fail"
        "engine/recovery/ntfs/a.cpp|#include \"engine/output/b.h\"|pass"
        "engine/output/a.cpp|#include \"engine/recovery/b.h\"|fail"
        "engine/results/a.h|#include \"engine/output/b.h\"|fail"
        "engine/partitions/a.h|#include \"engine/discovery/b.h\"|fail"
        "engine/core/a.cpp|#include \"cli/common.h\"|fail"
        "engine/results/a.h|#include <QAbstractItemModel>|fail"
        "engine/nowhere/a.h|#include \"engine/core/b.h\"|fail"
    )
    failures=0
    for c in "${cases[@]}"; do
        IFS='|' read -r file line want <<<"$c"
        rm -rf "${tmp:?}/engine"
        mkdir -p "$tmp/$(dirname "$file")"
        printf '%s\n' "$line" >"$tmp/$file"
        if "$self" "$tmp" >/dev/null 2>&1; then got=pass; else got=fail; fi
        if [[ "$got" != "$want" ]]; then
            echo "self-test: $file with '$line' should $want the check but did $got" >&2
            failures=1
        fi
    done
    ((failures == 0)) && echo "check_layers: self-test passed"
    exit "$failures"
fi

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The order, top to bottom: a folder may include itself and any folder after it, never one before.
layers=(flows deep basic carving log recovery output results fs discovery partitions text core)

# Files that sit in a folder but belong to another layer until they move there.
# Format: path-prefix  layer  # why
overrides=()

# Known back-up includes still to be removed (each with its reason). Format: from-prefix to-prefix
pending=()

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        if [[ "${layers[$i]}" == "$1" ]]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

layer_of() { # engine/<layer>/... with overrides applied
    local path="$1" entry prefix layer
    for entry in "${overrides[@]}"; do
        read -r prefix layer <<<"$entry"
        if [[ "$path" == "$prefix"* ]]; then
            echo "$layer"
            return
        fi
    done
    path="${path#engine/}"
    echo "${path%%/*}"
}

is_pending() {
    local from="$1" to="$2" entry a b
    for entry in "${pending[@]}"; do
        read -r a b <<<"$entry"
        if [[ "$from" == "$a"* && "$to" == "$b"* ]]; then return 0; fi
    done
    return 1
}

status=0
cd "$root"
if [[ ! -d engine ]]; then
    echo "check_layers: no engine/ folder under $root" >&2
    exit 2
fi
while IFS= read -r file; do
    from_layer="$(layer_of "$file")"
    from_rank="$(rank_of "$from_layer")"
    if [[ "$from_rank" == -1 ]]; then
        echo "$file: folder '$from_layer' is not in the layer order; add it to scripts/check_layers.sh" >&2
        status=1
        continue
    fi
    while IFS= read -r line; do
        num="${line%%:*}"
        inc="${line#*:}"
        if [[ "$inc" =~ \#[[:space:]]*include[[:space:]]*[\<\"](cli|app)/ ]] ||
            [[ "$inc" =~ \#[[:space:]]*include[[:space:]]*[\<\"]Q[A-Za-z]* ]]; then
            echo "$file:$num: the engine includes a front end or Qt: $inc" >&2
            status=1
            continue
        fi
        if [[ "$inc" =~ \#[[:space:]]*include[[:space:]]*\"(engine/[^\"]+)\" ]]; then
            target="${BASH_REMATCH[1]}"
            to_layer="$(layer_of "$target")"
            to_rank="$(rank_of "$to_layer")"
            if [[ "$to_rank" == -1 ]]; then
                echo "$file:$num: includes '$target' from folder '$to_layer', which is not in the layer order" >&2
                status=1
            elif ((to_rank < from_rank)) && ! is_pending "$file" "$target"; then
                echo "$file:$num: '$from_layer' includes '$target' from '$to_layer', a layer above it (order: ${layers[*]})" >&2
                status=1
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find engine -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sort)

if ((status == 0)); then echo "check_layers: engine include order holds"; fi
exit "$status"
