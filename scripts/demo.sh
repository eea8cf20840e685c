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
