#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [PRESET]   (default preset: default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
preset="${1:-${VOS_PRESET:-default}}"

install_packages build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
  libbenchmark-dev libcli11-dev nlohmann-json3-dev libblkid-dev libjpeg62-turbo-dev dosfstools mtools fdisk ccache

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
