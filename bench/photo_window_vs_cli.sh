#!/usr/bin/env bash
# Photo Search through its window against the command line's `photo` on the same image: the
# desktop program runs its real Photo Search dialog headless (--photo-search, offscreen platform),
# which ends only once the scan is over and every carved picture's thumbnail is shown. Both run
# with their defaults (general and thorough pass), output on disk, runs alternated (bench/timing.sh).
# The goal: the window takes at most 1.2 x the command line's median time, and shows a thumbnail
# for every file it carved, as many as the command line writes. The CPU times are printed too: the
# window decodes every picture besides the scan, on a thread of its own, so it spends more CPU than
# the command line even when its wall time matches; on a busy machine compare both.
#
# The image is the one bench/carve_bench.sh makes (real photos, videos and documents at sector
# boundaries in random filler).
#
# Usage: bench/photo_window_vs_cli.sh [SIZE_MIB] [RUNS]        (default 1024 MiB, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
export BENCH_RUNS="${2:-5}"
build="${BUILD:-$PWD/build/default}"
cli="$build/vosterine"
gui="$build/vosterine-recovery"
[ -x "$cli" ] && [ -x "$gui" ] || { echo "bench: build first (cmake --build --preset default)" >&2; exit 2; }
image=$(BENCH_IMAGE_ONLY=1 bench/carve_bench.sh "$size_mib" 1 | tail -1)
out="${BENCH_DIR:-/tmp/vos-carve-bench}/photo-window"
# shellcheck source=bench/timing.sh
source bench/timing.sh
export QT_QPA_PLATFORM=offscreen VOS_NO_REGISTER=1 VOS_MOUNTINFO=/dev/null

cat "$image" >/dev/null # in the page cache for every run
echo "Image: $image; $BENCH_RUNS runs each, alternated; output on disk below $out"

# Every thumbnail, once: the window's count against the files the command line writes.
rm -rf "$out" && mkdir -p "$out"
cli_files=$("$cli" photo "$image" --dest "$out/cli" --json |
  /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["generalFound"] + d["thoroughFound"])')
shown=$("$gui" --photo-search "$image" --dest "$out/gui" 2>/dev/null | tail -1)
echo "  command line: $cli_files files; window: $shown"

bench_compare "rm -rf '$out'" \
  "photo (command line)" "'$cli' photo '$image' --dest '$out/cli' --json" \
  "Photo Search window" "'$gui' --photo-search '$image' --dest '$out/gui'"
rm -rf "$out"

ratio=$(echo "${BENCH_MEDIAN["Photo Search window"]} / ${BENCH_MEDIAN["photo (command line)"]}" | bc -l)
verdict=ok
[ "$shown" = "thumbnails $cli_files, files $cli_files" ] || verdict="FAIL (not every thumbnail)"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }' && verdict="FAIL (over 1.2x)"
cpu_ratio=$(echo "${BENCH_CPU["Photo Search window"]} / ${BENCH_CPU["photo (command line)"]}" | bc -l)
printf 'Window / command line: %.2fx (goal: at most 1.20x); CPU time %.2fx; load average %s; thumbnails: %s -> %s\n' \
  "$ratio" "$cpu_ratio" "$(cut -d' ' -f1-3 /proc/loadavg)" "$shown" "$verdict"
[ "$verdict" = ok ]
