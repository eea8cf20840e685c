#!/usr/bin/env bash
# Takes PNG pictures of the desktop program under a virtual display: the main window and the drive
# page of each of the five modes, with the sample card's partition selected.
# Usage: scripts/screenshots.sh [OUTDIR] [SCALE]   (default docs/screenshots, scale 1; e.g. 2 for 200 %)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
out="$(realpath -m "${1:-docs/screenshots}")"
scale="${2:-1}"
install_packages xvfb xauth dbus at-spi2-core python3-pyatspi xdotool imagemagick
prog="$(realpath build/default/vosterine-recovery)"
[ -x "$prog" ] || { echo "screenshots: build the program first (cmake --build --preset default)" >&2; exit 2; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sysfs"
export SHOT_PROG="$prog" SHOT_OUT="$out" SHOT_WORK="$work" SHOT_SCALE="$scale"
export SHOT_IMAGE="$(realpath tests/fixtures/images/sample-card.img)"
export SHOT_DRIVER="$(realpath scripts/screenshots.py)"
timeout 300 xvfb-run -a -s "-screen 0 2600x1800x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  QT_SCALE_FACTOR="$SHOT_SCALE" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 VOS_NO_REGISTER=1 \
    VOS_SYSFS_ROOT="$SHOT_WORK/sysfs" VOS_MOUNTINFO=/dev/null \
    "$SHOT_PROG" --image "$SHOT_IMAGE" >"$SHOT_WORK/program.log" 2>&1 &
  pid=$!
  /usr/bin/python3 "$SHOT_DRIVER" "$pid"
  rc=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit $rc'
# The windows of getting files back (Basic Search's results, the save, Deep Search), taken as the
# end-to-end test walks through them.
E2E_SHOTS="$out" app/tests/end_to_end_basic.sh "$prog" tests/fixtures >/dev/null
ls -1 "$out"/*.png
# The carving searches' options and scan pages, from their end-to-end run on the carving fixture.
E2E_SHOTS="$out" app/tests/end_to_end_carving.sh "$prog" tests/fixtures/carving/carving.img.gz \
  tests/fixtures/carving/carving.manifest.tsv >/dev/null && ls -1 "$out"/*search*.png
