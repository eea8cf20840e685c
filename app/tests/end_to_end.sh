#!/usr/bin/env bash
# Starts the real desktop program on a card image under a virtual display with the accessibility
# bus and drives it from outside as a user would (end_to_end.py). Exit 77 (skipped) when the
# virtual display, the session bus or Python's pyatspi are not installed.
# Usage: end_to_end.sh PROGRAM IMAGE   (E2E_SCREEN: the virtual screen, default 1280x900; a
# QT_SCALE_FACTOR set outside reaches the program)
set -u
prog="$1" image="$2"
for tool in xvfb-run dbus-run-session timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sysfs"
export E2E_PROG="$prog" E2E_IMAGE="$image" E2E_DRIVER="$(dirname "$0")/${E2E_DRIVER_NAME:-end_to_end.py}" E2E_WORK="$work"
timeout "${E2E_TIMEOUT:-110}" xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 ${E2E_SCREEN:-1280x900}x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 1
  # The program starts once the display listens (a busy machine can be slow to get there).
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.2; done
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 VOS_NO_REGISTER=1 VOS_SYSFS_ROOT="$E2E_WORK/sysfs" \
    VOS_MOUNTINFO=/dev/null "$E2E_PROG" --image "$E2E_IMAGE" >"$E2E_WORK/program.log" 2>&1 &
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
