#!/usr/bin/env bash
# Cross-checks the lost partition search with TestDisk's partition search on the same card
# images (the fixture images whose tables were wiped). Installs TestDisk when it is missing.
# Differences are listed with both results.
# Usage: bench/testdisk_crosscheck.sh [path/to/vosterine]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/default/vosterine}"
[ -x "$bin" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 2; }
if ! command -v testdisk >/dev/null 2>&1; then
    echo "installing testdisk..." >&2
    apt-get install -y testdisk >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y testdisk >/dev/null; }
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/tests/fixtures/partitions/make_lost_partition_images.sh" "$work" >/dev/null 2>&1

status=0
# Sizes: ours is the boot sector's own count; TestDisk's the partition it would write back.
printf '%-16s %-40s %-40s %s\n' image "vosterine (table + advanced search)" "testdisk (search)" verdict
for img in "$work"/*.img; do
    name="$(basename "$img")"
    "$bin" partitions "$img" --search advanced --json > "$work/ours.json" || true
    (cd "$work" && rm -f testdisk.log && timeout 300 testdisk /log /cmd "$img" partition_i386,analyze,search >/dev/null 2>&1 || true)
    verdict="$(python3 - "$work/ours.json" "$work/testdisk.log" <<'PY'
import json, re, sys
ours = json.load(open(sys.argv[1]))
# Every partition we list (table or search), but not the whole-disk stand-in.
found = {(p["fileSystem"], p["start"], p["end"] - p["start"]) for p in ours["partitions"] if not p.get("wholeDisk")}
log = open(sys.argv[2], errors="replace").read()
# What TestDisk's search recognised: the candidate lines after its last "search_part()", read
# with the geometry that block states.
block = log.split("search_part()")[-1] if "search_part()" in log else ""
m = re.search(r"CHS (\d+) (\d+) (\d+)", block)
heads, spt = (int(m.group(2)), int(m.group(3))) if m else (255, 63)
theirs = set()
for line in block.split("interface_write()")[0].splitlines():
    r = re.match(r"\s{2,}(\S.*?)\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+)", line)
    if not r: continue
    name, c, h, s, size = r.group(1), int(r.group(2)), int(r.group(3)), int(r.group(4)), int(r.group(5))
    fs = "NTFS" if "NTFS" in name else "FAT32" if "FAT32" in name else "FAT16" if "FAT16" in name else name
    theirs.add((fs, (c * heads + h) * spt + s - 1, size))
def norm(rows):  # NTFS boot sectors count one sector less than the partition (the backup's)
    return {(fs, start) for fs, start, size in rows}
def show(rows):
    return " ".join(f"{fs}@{start}+{size}" for fs, start, size in sorted(rows, key=lambda r: r[1])) or "-"
verdict = "agree" if norm(found) == norm(theirs) else "differ"
print(f"{show(found):40} {show(theirs):40} {verdict}")
PY
)"
    printf '%-16s %s\n' "$name" "$verdict"
    case "$verdict" in *differ) status=$((status + 1)) ;; esac
done
echo "images where the two differ: $status (start sectors compared; NTFS sizes differ by the backup sector)"
