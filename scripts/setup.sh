#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [PRESET]   (default preset: default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
preset="${1:-${VOS_PRESET:-default}}"

install_packages build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
  libbenchmark-dev libcli11-dev libfmt-dev nlohmann-json3-dev libblkid-dev libjpeg62-turbo-dev dosfstools mtools fdisk ccache
# The desktop program (Qt 6 Widgets, picture formats and quick PNG inflation for thumbnails), the
# desktop file tools its installation uses, and what its end-to-end test needs: a virtual display,
# the session and accessibility buses, Python's AT-SPI binding, xdotool and ImageMagick for the
# screenshots.
install_packages qt6-base-dev qt6-image-formats-plugins libdeflate-dev shared-mime-info \
  desktop-file-utils xdg-utils xvfb xauth dbus at-spi2-core python3-pyatspi xdotool imagemagick

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
