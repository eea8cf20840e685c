#!/usr/bin/env bash
# Times a Basic recover-all of a 1.4 GiB exFAT card holding 10,400 files (400 of them deleted)
# with `vosterine basic --save` next to The Sleuth Kit's `tsk_recover -e`, with the shared timing
# helper (bench/timing.sh): the tools alternate, each run's output is removed and synced before
# the next, outside the timed part. For each tool it prints the command's own wall time
# (min/median/max), its CPU time (user + system), and the "synced" time: the command plus a sync
# right after it, i.e. with the writeback of what it wrote, which on a real disk dominates both.
# A first, untimed run of each tool counts the manifest files it wrote byte for byte.
#
# The image is made once with mkfs.exfat and exfat-fuse (through a loop device, so root is
# needed) and kept in $BENCH_DIR (default /tmp/vosterine-bench); output goes to $BENCH_OUT
# (default $BENCH_DIR/out, a real disk; /dev/shm/... leaves the disk out).
#
# usage: bench/exfat_vs_tsk.sh [RUNS] [path/to/vosterine]     (RUNS defaults to 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=$(realpath "${2:-build/default/vosterine}")
[ -x "$bin" ] || { echo "build the program first (cmake --build --preset default)"; exit 2; }
command -v tsk_recover >/dev/null || apt-get install -y sleuthkit >/dev/null
if ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null; then
    apt-get install -y exfatprogs exfat-fuse >/dev/null
fi
export LC_ALL=C.UTF-8
bench=${BENCH_DIR:-/tmp/vosterine-bench}
out=${BENCH_OUT:-$bench/out}
mkdir -p "$bench"
img=$bench/big-exfat.img
man=$bench/big-exfat.expected.tsv

make_big_exfat() {
    [ -s "$img" ] && [ -s "$man" ] && return 0
    local mnt=$bench/mnt loop
    mkdir -p "$mnt"
    rm -f "$img"
    truncate -s 1400M "$img"
    mkfs.exfat -c 32K -L BIGEXFAT "$img" >/dev/null
    loop=$(losetup -f --show "$img")
    mount.exfat-fuse "$loop" "$mnt"
    trap "umount '$mnt' 2>/dev/null; losetup -d '$loop' 2>/dev/null" EXIT
    # 104 folders of 100 files, 4 KiB to 200 KiB each, seeded; the last four folders deleted.
    python3 - "$mnt" "$man" <<'PY'
import hashlib, os, random, sys
mnt, man = sys.argv[1], sys.argv[2]
r = random.Random(16)
rows = []
for d in range(104):
    folder = f"DCIM/{100 + d:03d}CARD"
    os.makedirs(os.path.join(mnt, folder), exist_ok=True)
    for i in range(100):
        name = f"{folder}/IMG_{d * 100 + i:05d}.JPG"
        data = r.randbytes(r.randint(4096, 200 * 1024))
        with open(os.path.join(mnt, name), 'wb') as f:
            f.write(data)
        rows.append((name, len(data), hashlib.sha256(data).hexdigest(), 'deleted' if d >= 100 else 'live'))
with open(man, 'w') as f:
    for row in rows:
        f.write('%s\t%d\t%s\t%s\n' % row)
PY
    sync
    rm -rf "$mnt"/DCIM/2{00,01,02,03}CARD
    umount "$mnt"
    losetup -d "$loop"
    trap - EXIT
}

export BENCH_RUNS=$runs BENCH_SYNCED=1
# shellcheck source=bench/timing.sh
. bench/timing.sh

make_big_exfat
cat "$img" >/dev/null # every run reads from the page cache
rm -rf "$out"
tsk_recover -e "$img" "$out" >/dev/null 2>&1 || true
tsk_exact=$(python3 bench/count_exact.py "$man" "$out" --by-content)
rm -rf "$out"
"$bin" basic "$img" --save "$out" >/dev/null 2>&1 || true
vos_exact=$(python3 bench/count_exact.py "$man" "$out" --by-content)
rm -rf "$out"
echo "exFAT 1.4 GiB, $(wc -l <"$man") files ($(grep -c deleted "$man") deleted), $runs runs each," \
    "output in $out; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_compare "rm -rf '$out'" \
    "tsk_recover -e" "tsk_recover -e '$img' '$out'" \
    "vosterine basic --save" "'$bin' basic '$img' --save '$out'"
printf '  files written byte for byte: tsk_recover -e %s, vosterine %s\n' "$tsk_exact" "$vos_exact"
printf '  ours / tsk_recover -e: %.2fx own time, %.2fx CPU, %.2fx synced\n' \
    "$(echo "${BENCH_MEDIAN[vosterine basic --save]} / ${BENCH_MEDIAN[tsk_recover -e]}" | bc -l)" \
    "$(echo "${BENCH_CPU[vosterine basic --save]} / ${BENCH_CPU[tsk_recover -e]}" | bc -l)" \
    "$(echo "${BENCH_SYNCED_MEDIAN[vosterine basic --save]} / ${BENCH_SYNCED_MEDIAN[tsk_recover -e]}" | bc -l)"
