#!/usr/bin/env bash
# Sets up (installs what is missing, configures, builds) and runs the whole test suite.
# Usage: scripts/test.sh [PRESET]   (default, debug or asan)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
preset="${1:-${VOS_PRESET:-default}}"
scripts/setup.sh "$preset"
# The Sleuth Kit is the independent check the fixture tests compare with (they skip without it).
install_packages sleuthkit || echo "test: sleuthkit could not be installed; its cross-checks are skipped" >&2
# The failing-card test serves a fixture through FUSE (it skips without fusepy or /dev/fuse).
install_packages fuse3 python3-fusepy || echo "test: fusepy could not be installed; the FUSE failing-card test is skipped" >&2
ctest --preset "$preset"
