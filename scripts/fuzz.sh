#!/usr/bin/env bash
# Longer fuzzing runs: builds the fuzz preset (clang, libFuzzer, the engine instrumented) and runs
# each target for SECONDS (default 600) on its seeds, keeping what it finds under build/fuzz/corpus/.
# Prints each target's executions and coverage (edges) at the end. Crash inputs are left where
# libFuzzer writes them (crash-*, timeout-*, oom-* in the current folder): copy a fixed one into
# fuzz/seeds/<target>/ so the test suite replays it from then on.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_packages clang libclang-rt-14-dev
seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --preset fuzz >/dev/null
# Only the fuzz programs (and the engine they link): the desktop program is not fuzzed.
cmake --build --preset fuzz --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  echo "== $t: ${seconds}s" >&2
  build/fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "fuzz/seeds/$t" 2>"build/fuzz/$t.log" || { tail -n 30 "build/fuzz/$t.log"; exit 1; }
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$t.log" | grep -o '[0-9]*$')
  edges=$(grep -o 'cov: [0-9]*' "build/fuzz/$t.log" | tail -n 1 | grep -o '[0-9]*')
  printf '%-32s %12s executions %8s edges\n' "$t" "$execs" "$edges"
done
