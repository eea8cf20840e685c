#!/usr/bin/env bash
# Runs The Sleuth Kit's `tsk_recover -e` and our `vosterine basic --save` on the same images and
# prints, side by side, how many of the files each image's manifest lists each tool wrote byte
# for byte, and the wall time of each (min/median/max over BENCH_RUNS alternated runs, default 5).
#
# Images: the Basic test fixtures, plus a 1 GiB FAT32 and a 1 GiB NTFS image made here with
# mkfs.vfat/mtools and mkntfs/ntfs-3g (kept in $BENCH_DIR, default /tmp/vosterine-bench, and reused
# on the next run). Needs root for the NTFS mount (FUSE).
#
# usage: bench/basic_vs_tsk.sh [--small] [path/to/vosterine]   (--small: fixtures only)
set -euo pipefail
cd "$(dirname "$0")/.."
small=0
if [ "${1:-}" = "--small" ]; then small=1; shift; fi
bin=${1:-build/default/vosterine}
[ -x "$bin" ] || { echo "build the program first (cmake --build --preset default)"; exit 2; }
command -v tsk_recover >/dev/null || apt-get install -y sleuthkit >/dev/null
command -v mcopy >/dev/null || apt-get install -y mtools dosfstools >/dev/null
command -v mkntfs >/dev/null || apt-get install -y ntfs-3g >/dev/null
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
bench=${BENCH_DIR:-/tmp/vosterine-bench}
mkdir -p "$bench"
fixtures=tests/fixtures/basic

# shellcheck source=bench/big_images.sh
. bench/big_images.sh

# shellcheck source=bench/timing.sh
. bench/timing.sh

# run NAME IMAGE MANIFEST TSK_OFFSET OUR_OPTIONS: how many manifest files each tool writes byte for
# byte (one run each), then both timed in alternation (BENCH_RUNS runs, output removed between runs).
run() {
    local name=$1 img=$2 man=$3 off=$4 opts=$5
    local a=$bench/out-tsk-$name b=$bench/out-vos-$name
    cat "$img" >/dev/null # both tools read from the page cache
    rm -rf "$a" "$b"
    tsk_recover -e ${off:+-o $off} "$img" "$a" >/dev/null 2>&1 || true
    "$bin" basic "$img" $opts --save "$b" >/dev/null 2>&1 || true
    echo "$name: exact files: tsk_recover $(python3 bench/count_exact.py "$man" "$a" --by-content)," \
        "vosterine $(python3 bench/count_exact.py "$man" "$b" --by-content)"
    bench_compare "rm -rf '$a' '$b'" \
        "tsk_recover -e" "tsk_recover -e ${off:+-o $off} '$img' '$a'" \
        "vosterine basic --save" "'$bin' basic '$img' $opts --save '$b'"
}

tmp=$bench/fixtures
mkdir -p "$tmp"
for f in fat16 fat32 fat16-noboot ntfs; do gzip -dc "$fixtures/$f.img.gz" >"$tmp/$f.img"; done
run fat16 "$tmp/fat16.img" "$fixtures/fat16.expected.tsv" "" ""
run fat32 "$tmp/fat32.img" "$fixtures/fat32.expected.tsv" 2048 "--partition 1"
run fat16-noboot "$tmp/fat16-noboot.img" "$fixtures/fat16-noboot.expected.tsv" "" "--start 0 --end 32768 --fs FAT16"
run ntfs "$tmp/ntfs.img" "$fixtures/ntfs.expected.tsv" "" ""
if [ "$small" = 0 ]; then
    make_big_fat32
    make_big_ntfs
    run big-fat32 "$bench/big-fat32.img" "$bench/big-fat32.expected.tsv" "" ""
    run big-ntfs "$bench/big-ntfs.img" "$bench/big-ntfs.expected.tsv" "" ""
fi
