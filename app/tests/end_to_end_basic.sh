#!/usr/bin/env bash
# Starts the real desktop program on the FAT16 fixture and on the same card with its boot sector
# zeroed, under a virtual display with the accessibility bus, and gets files back as a user would
# (end_to_end_basic.py): Basic Search, the deleted folder ticked and saved, the recovery log saved
# and loaded back, and Deep Search. Exit 77 (skipped) when the virtual display, the session bus or
# Python's pyatspi are not installed.
# Usage: end_to_end_basic.sh PROGRAM FIXTURES_DIR
set -u
prog="$1" fixtures="$2"
for tool in xvfb-run dbus-run-session timeout xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sysfs" "$work/home"
gzip -dc "$fixtures/basic/fat16.img.gz" >"$work/fat16.img"
gzip -dc "$fixtures/deep/fat16-noboot.img.gz" >"$work/fat16-noboot.img"
export E2E_PROG="$prog" E2E_WORK="$work" E2E_DRIVER="$(dirname "$0")/end_to_end_basic.py"
export E2E_MANIFEST="$fixtures/basic/fat16.expected.tsv"
timeout 170 xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  # The program starts once the display listens (a busy machine can be slow to get there).
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.2; done
  HOME="$E2E_WORK/home" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 VOS_NO_REGISTER=1 \
    VOS_SYSFS_ROOT="$E2E_WORK/sysfs" VOS_MOUNTINFO=/dev/null "$E2E_PROG" \
    --image "$E2E_WORK/fat16.img" --image "$E2E_WORK/fat16-noboot.img" >"$E2E_WORK/program.log" 2>&1 &
  pid=$!
  /usr/bin/python3 "$E2E_DRIVER" "$pid"
  rc=$?
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  wait "$pid" 2>/dev/null
  [ $rc -eq 0 ] || { cat "$E2E_WORK/program.log"; echo "display $DISPLAY:"; ls -la /tmp/.X11-unix; }
  exit $rc'
rc=$?
[ $rc -eq 0 ] || { echo "the virtual display said:"; cat "$work/xvfb.log" 2>/dev/null; }
exit $rc
