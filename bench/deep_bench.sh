#!/usr/bin/env bash
# Times the Deep FAT and Deep NTFS scans over 1 GiB images whose boot sectors were destroyed
# (copies of the shared benchmark images with the boot sector and its backup zeroed), from the
# page cache, and prints the scan rate beside the rate of a plain sequential read of the same
# image (`cat` to /dev/null). Then saves everything and counts the files of the manifest written
# byte for byte. The Sleuth Kit cannot read a file system without its boot sector, so it has no
# column here; bench/basic_vs_tsk.sh compares with it on the intact images.
#
# usage: bench/deep_bench.sh [path/to/vosterine]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/default/vosterine}
[ -x "$bin" ] || { echo "build the program first (cmake --build --preset default)"; exit 2; }
command -v mcopy >/dev/null || apt-get install -y mtools dosfstools >/dev/null
command -v mkntfs >/dev/null || apt-get install -y ntfs-3g >/dev/null
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
bench=${BENCH_DIR:-/tmp/vosterine-bench}
mkdir -p "$bench"
# shellcheck source=bench/big_images.sh
. bench/big_images.sh
make_big_fat32
make_big_ntfs

zero() { dd if=/dev/zero of="$1" bs=512 seek="$2" count=1 conv=notrunc status=none; }
fat=$bench/big-fat32-noboot.img
ntfs=$bench/big-ntfs-noboot.img
[ -f "$fat" ] || { cp "$bench/big-fat32.img" "$fat"; zero "$fat" 0; zero "$fat" 6; }
if [ ! -f "$ntfs" ]; then
    cp "$bench/big-ntfs.img" "$ntfs"
    zero "$ntfs" 0
    zero "$ntfs" $(( $(stat -c %s "$ntfs") / 512 - 1 ))
fi

now() { date +%s.%N; }
best() { # best of 3 wall times of a command
    local b=999999 t0 t1 d
    for _ in 1 2 3; do
        t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
        d=$(echo "$t1 - $t0" | bc -l)
        b=$(echo "if ($d < $b) $d else $b" | bc -l)
    done
    echo "$b"
}

printf '%-18s %8s %12s %12s %12s %16s\n' image GiB "read s" "scan s" "scan GiB/s" "exact files"
for c in "$fat FAT32 $bench/big-fat32.expected.tsv" "$ntfs NTFS $bench/big-ntfs.expected.tsv"; do
    set -- $c
    img=$1 fs=$2 man=$3
    cat "$img" >/dev/null
    gib=$(echo "$(stat -c %s "$img") / 1073741824" | bc -l)
    read_s=$(best cat "$img")
    scan_s=$(best "$bin" deep "$img" --fs "$fs")
    out=$bench/out-deep-$fs
    rm -rf "$out"
    "$bin" deep "$img" --fs "$fs" --save "$out" >/dev/null 2>&1 || true
    exact=$(python3 bench/count_exact.py "$man" "$out" --by-content)
    rm -rf "$out"
    printf '%-18s %8.2f %12.3f %12.3f %12.2f %16s\n' "$(basename "$img")" "$gib" "$read_s" \
        "$scan_s" "$(echo "$gib / $scan_s" | bc -l)" "$exact"
done
