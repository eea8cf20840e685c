#!/usr/bin/env bash
# Sets up, then runs the main job on the bundled sample card image.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default >/dev/null
bin=build/default/vosterine
card=tests/fixtures/images/sample-card.img
echo "== Partitions of the sample card ($card)"
"$bin" partitions "$card"
echo
echo "== Layout of partition 1"
"$bin" params "$card" --partition 1
echo
echo "== Basic recovery of partition 1 into a folder (deleted items included)"
out=$(mktemp -d)
"$bin" basic "$card" --partition 1 --save "$out/recovered" --save-log "$out/card.VKD"
echo
echo "== What was written below $out/recovered"
(cd "$out/recovered" && find . -mindepth 1 | sort | sed 's|^\./|  |')
echo
echo "== The recovery log loaded again instead of scanning (the card counts as a removable disk)"
"$bin" log "$out/card.VKD" --image "$card"
rm -rf "$out"
echo
echo "== Photo Search: photos carved by their signatures, whatever the file system says"
out=$(mktemp -d)
"$bin" photo "$card" --dest "$out" --no-thorough
rm -rf "$out"

echo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/default/vosterine-recovery ]; then
  echo "== The desktop program on the sample card (close it to end the demo)"
  build/default/vosterine-recovery --image "$card" >/dev/null 2>&1 &
  echo "   started (process $!)"
else
  echo "== No display here: the desktop program (build/default/vosterine-recovery --image $card)"
  echo "   opens where a display is available"
fi
