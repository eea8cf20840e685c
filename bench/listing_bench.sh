#!/usr/bin/env bash
# A folder of FILES files (default 100,000) in the desktop program: an NTFS image with one folder
# "Many" is scanned by Basic Search, the folder is selected, and the program reports how long the
# rows took to appear and the longest stretch the window's thread went without handling events
# (a 10 ms timer measures it). Runs offscreen; needs root for the NTFS mount (FUSE).
#
# The image is kept in $BENCH_DIR (default /tmp/vosterine-bench) and reused.
# usage: bench/listing_bench.sh [FILES] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
build=$(realpath "${2:-build/default}")
test_bin="$build/app/tests/vosterine_basic_deep_tests"
[ -x "$test_bin" ] || { echo "build the desktop tests first (cmake --build --preset default)"; exit 2; }
command -v mkntfs >/dev/null || apt-get install -y -qq ntfs-3g >/dev/null
bench=${BENCH_DIR:-/tmp/vosterine-bench}
img=$bench/many-one-folder-$files.img
mkdir -p "$bench"
if [ ! -f "$img" ]; then
    echo "making $img" >&2
    mnt=$(mktemp -d)
    rm -f "$img.tmp" && truncate -s 400M "$img.tmp" && mkntfs -F -q -Q "$img.tmp" 2>/dev/null
    ntfs-3g "$img.tmp" "$mnt"
    mkdir "$mnt/Many"
    python3 - "$mnt/Many" "$files" <<'PY'
import os, sys
d, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(d, 'file%06d.txt' % i), 'wb') as f:
        f.write(b'x' * (i % 50))
PY
    sync && umount "$mnt" && rmdir "$mnt" && mv "$img.tmp" "$img"
fi
QT_QPA_PLATFORM=offscreen VOS_MOUNTINFO=/dev/null VOS_SYSFS_ROOT="$bench/no-sysfs" \
    VOS_LISTING_IMAGE="$img" nice -n 19 "$test_bin" LargeFolderListsWithoutFreezing 2>&1 |
    grep -E 'rows listed|FAIL'
