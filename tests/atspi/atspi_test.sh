#!/usr/bin/env bash
# The real program on the real accessibility bus, as a screen reader meets it: on a virtual
# X display, a session bus with the accessibility bus, the program started with a document
# and read and written through AT-SPI by atspi_check.py; its print window walked by Tab
# and stepped by keys by atspi_print.py, which prints what a reader hears at each stop;
# and the events the controls send, which Qt sends only while its bridge is on, heard in
# process by the accessibility test (its functions named "tells…").
# Usage: atspi_test.sh PATH/TO/korin PATH/TO/tst_accessibility
# Exit status: 0 passed, 1 failed, 77 skipped (with the reason) where the set-up cannot start.
set -uo pipefail
binary=$1
unit=$2
here="$(cd "$(dirname "$0")" && pwd)"

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
for tool in Xvfb dbus-launch xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
# Debian's own Python holds pyatspi, whatever python3 is first on the PATH.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x "$binary" ] || skip "no program at $binary"

work="$(mktemp -d /tmp/korin-atspi.XXXXXX)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 140 on.
display=""
for n in $(seq 140 180); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || skip "no free X display number"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X${display#:}" ] || skip "Xvfb did not start"
export DISPLAY="$display"
eval "$(dbus-launch --sh-syntax)" || skip "dbus-launch failed"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$work/app" "$work/run"
chmod 700 "$work/run"
cp "$binary" "$work/app/korin"
# 本を読む。/ abc def, in CP932
printf '\x96\x7b\x82\xf0\x93\xc7\x82\xde\x81\x42\r\nabc def\r\n' >"$work/doc.txt"
(cd "$work" && XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$work/app/korin" doc.txt) >/dev/null 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/atspi_check.py" "$work/app/korin"
status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "The print window, stop by stop:"
/usr/bin/python3 "$here/atspi_print.py" "$work/app/korin"
status=$?
[ "$status" -eq 0 ] || exit "$status"

# A skip here would hide a fault: on X with the bus the bridge must come on.
told=(tellsEachChangeOnceWithItsOwnText tellsAnOpenedFile tellsTheTypingMode
      tellsEachStepInThePrintWindow)
out="$(XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$unit" "${told[@]}" 2>&1)"
status=$?
echo "$out" | grep -E '^(PASS|FAIL|SKIP|   )' | grep -v 'initTestCase\|cleanupTestCase'
for t in "${told[@]}"; do
    if [ "$status" -ne 0 ] || ! echo "$out" | grep -q "^PASS   : .*$t"; then
        echo "FAIL: the events of $t were not heard as they should be"
        exit 1
    fi
done
