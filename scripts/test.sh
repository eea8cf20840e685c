#!/usr/bin/env bash
# Sets up (installs what is missing, configures, builds) and runs the whole test suite.
# Usage: scripts/test.sh [PRESET]   (default, debug or asan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-${VOS_PRESET:-default}}"
scripts/setup.sh "$preset"
ctest --preset "$preset"
