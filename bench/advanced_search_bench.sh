#!/usr/bin/env bash
# Times the Advanced lost partition search over a disk image of at least 1 GiB held in the page
# cache (goal: well above 1 GiB/s on one thread), and TestDisk's partition search on the same
# image for reference when it is installed (it reads far less: it probes likely places only).
# Usage: bench/advanced_search_bench.sh [size in MiB, default 1536] [path/to/vosterine]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mib="${1:-1536}"
bin="${2:-$root/build/default/vosterine}"
[ -x "$bin" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 2; }
[ "$mib" -ge 1024 ] || { echo "the image must be at least 1024 MiB" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
img="$work/big.img"

# Real (non-zero) content everywhere, so no sparse hole makes the reads free, and three FAT32
# partitions at places only the Advanced search visits (1 MiB, 4 MiB and 512 MiB + 1 MiB).
echo "making a $mib MiB image..." >&2
head -c $((mib * 1024 * 1024)) /dev/urandom > "$img" 2>/dev/null || true
# Random bytes can carry 0x55 0xAA by chance (1 sector in 65536) but not the FAT or NTFS markers.
for start in 2048 8192 $((1024 * 1024 + 2048)); do
    mkfs.vfat -F 32 -S 512 -s 8 --offset "$start" -h "$start" "$img" 262144 >/dev/null 2>&1
done
dd if=/dev/zero of="$img" bs=512 count=1 conv=notrunc status=none # no partition table
cat "$img" > /dev/null # into the page cache

bytes=$(stat -c %s "$img")
best=""
for run in 1 2 3; do
    t0=$(date +%s.%N)
    "$bin" partitions "$img" --search advanced --json > "$work/out.json" || true
    t1=$(date +%s.%N)
    secs=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc -l)" = 1 ]; then best=$secs; fi
done
found=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" ".join(p["fileSystem"] + "@" + str(p["start"]) for p in d["partitions"]))' "$work/out.json")
rate=$(echo "$bytes / $best / 1073741824" | bc -l)
printf 'vosterine advanced search: %d MiB in %.3f s = %.2f GiB/s (best of 3); found: %s\n' "$mib" "$best" "$rate" "$found"

if command -v testdisk >/dev/null 2>&1; then
    t0=$(date +%s.%N)
    (cd "$work" && timeout 600 testdisk /log /cmd "$img" partition_i386,analyze,search >/dev/null 2>&1 || true)
    t1=$(date +%s.%N)
    td=$(echo "$t1 - $t0" | bc -l)
    printf 'testdisk partition search:  %.3f s (ratio testdisk/vosterine %.1f)\n' "$td" "$(echo "$td / $best" | bc -l)"
else
    echo "testdisk not installed: apt-get install testdisk for the reference timing"
fi
