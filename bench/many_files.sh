#!/usr/bin/env bash
# Many small files: a FAT32 and an NTFS image of FILES files (default 100,000, 0.5–8 KiB each, in
# folders of 1,000), listed and saved whole by `vosterine basic` next to The Sleuth Kit's `fls -r`
# and `tsk_recover -e` on the same image, alternated over BENCH_RUNS runs with the output removed
# between runs. Prints min/median/max wall time, peak memory, and our memory per file.
#
# Images are kept in $BENCH_DIR (default /tmp/vosterine-bench) and reused; the output goes to
# $BENCH_OUT (default $BENCH_DIR/out, on disk). Needs root for the NTFS mount (FUSE).
#
# usage: bench/many_files.sh [FILES] [path/to/vosterine]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
bin=$(realpath "${2:-build/default/vosterine}")
[ -x "$bin" ] || { echo "build the program first (cmake --build --preset default)"; exit 2; }
command -v tsk_recover >/dev/null || apt-get install -y -qq sleuthkit >/dev/null
command -v mcopy >/dev/null || apt-get install -y -qq mtools dosfstools >/dev/null
command -v mkntfs >/dev/null || apt-get install -y -qq ntfs-3g >/dev/null
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
bench=${BENCH_DIR:-/tmp/vosterine-bench}
out=${BENCH_OUT:-$bench/out}
mkdir -p "$bench" "$out"
# shellcheck source=bench/timing.sh
. bench/timing.sh

# make_small_files DIR COUNT: COUNT files of 512 B .. 8 KiB in folders of 1,000.
make_small_files() {
    python3 - "$1" "$2" <<'EOF'
import os, random, sys
d, count = sys.argv[1], int(sys.argv[2])
r = random.Random(7)
for i in range(count):
    sub = os.path.join(d, 'dir%03d' % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, 'f%06d.dat' % i), 'wb') as f:
        f.write(r.randbytes(r.randint(512, 8192)))
EOF
}

# Size the images for the content: about 4.5 KiB a file plus room for the metadata.
mib=$(((files * 9 / 2 + files) / 1024 + 256))
src=$bench/many-src-$files
fat=$bench/many-fat32-$files.img
ntfs=$bench/many-ntfs-$files.img
if [ ! -f "$fat" ] || [ ! -f "$ntfs" ]; then
    rm -rf "$src" && make_small_files "$src" "$files"
fi
if [ ! -f "$fat" ]; then
    echo "making $fat ($mib MiB)" >&2
    rm -f "$fat.tmp" && mkfs.vfat -C -F 32 -s 8 -n MANYFILES "$fat.tmp" $((mib * 1024)) >/dev/null
    mcopy -s -i "$fat.tmp" "$src"/* ::/
    mv "$fat.tmp" "$fat"
fi
if [ ! -f "$ntfs" ]; then
    echo "making $ntfs ($mib MiB)" >&2
    mnt=$bench/mnt-many
    rm -f "$ntfs.tmp" && truncate -s "${mib}M" "$ntfs.tmp" && mkntfs -F -q -Q "$ntfs.tmp" 2>/dev/null
    mkdir -p "$mnt" && ntfs-3g "$ntfs.tmp" "$mnt"
    cp -r "$src"/* "$mnt/" && sync && umount "$mnt"
    mv "$ntfs.tmp" "$ntfs"
fi
rm -rf "$src"

for img in "$fat" "$ntfs"; do
    name=$(basename "$img" .img)
    cat "$img" >/dev/null # every tool reads from the page cache
    echo "== $name: list every file"
    bench_compare "true" \
        "fls -r" "fls -r '$img' >/dev/null" \
        "vosterine basic --list" "'$bin' basic '$img' --list >/dev/null" \
        "vosterine basic --list --json" "'$bin' basic '$img' --list --json >/dev/null"
    echo "== $name: save every file"
    bench_compare "rm -rf '$out/tsk' '$out/vos'" \
        "tsk_recover -e" "tsk_recover -e '$img' '$out/tsk'" \
        "vosterine basic --save" "'$bin' basic '$img' --save '$out/vos'"
    printf '  ours: %.2f KiB of peak memory per file while saving\n' \
        "$(echo "${BENCH_RSS[vosterine basic --save]} / $files" | bc -l)"
done
