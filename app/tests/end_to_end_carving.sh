#!/usr/bin/env bash
# The carving searches' end-to-end test: unpacks the carving fixture and runs end_to_end.sh with
# the carving driver. Exit 77 (skipped) as end_to_end.sh does when its tools are missing.
# Usage: end_to_end_carving.sh PROGRAM FIXTURE.img.gz MANIFEST.tsv
set -u
prog="$1" fixture="$2" manifest="$3"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
gzip -dc "$fixture" >"$dir/carving.img" || exit 1
# Photo Search's general pass finds every file the manifest marks as a photo.
photos=$(awk -F'\t' '!/^#/ && $6 != "-" {n++} END {print n+0}' "$manifest")
E2E_PHOTOS="$photos" E2E_DRIVER_NAME=end_to_end_carving.py \
  "$(dirname "$0")/end_to_end.sh" "$prog" "$dir/carving.img"
