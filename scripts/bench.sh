#!/usr/bin/env bash
# Builds and runs the benchmarks (release build). korin-print is paired with an earlier build
# of itself when KORIN_PRINT_BASELINE names one, e.g.
#   git worktree add /tmp/base <commit> && cmake -S /tmp/base -B /tmp/base/build \
#     -DCMAKE_BUILD_TYPE=Release -DKORIN_GUI=OFF && cmake --build /tmp/base/build --target korin-print
#   KORIN_PRINT_BASELINE=/tmp/base/build/korin-print bash scripts/bench.sh --benchmark_filter=Paired
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cd "$here"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target korin_bench
# The open benchmark also runs the program as it runs beside a screen reader: on a session
# bus with the accessibility bus started on it, on a virtual X display (Qt's offscreen
# platform never joins the bus). All three are stopped on the way out.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-launch >/dev/null &&
    command -v Xvfb >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ]; then
    for n in $(seq 160 199); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    eval "$(dbus-launch --sh-syntax)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    a11y=$!
    trap 'kill "$a11y" "$xvfb" "$DBUS_SESSION_BUS_PID" 2>/dev/null || true' EXIT
    export KORIN_BENCH_A11Y_DISPLAY=":$n"
    sleep 1
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ./build-bench/bench/korin_bench "$@"
