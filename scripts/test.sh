#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once under AddressSanitizer
# and UBSan; builds and installs the README's Release build and starts the installed
# program. Warnings are errors in these builds. Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

echo "== normal build"
bash scripts/build.sh build -DKORIN_WERROR=ON
# The tests that need a print queue get one of their own (skipped with the reason where
# no print server can be started).
(cd build && bash ../scripts/with-cups.sh ctest --output-on-failure -j2)

# Japanese typed through a real input method (fcitx5 with mozc on a virtual display, as an
# ordinary user); skipped with the reason where that cannot start.
echo "== input method, end to end"
status=0
bash scripts/ime-e2e.sh build/korin build/ime-e2e || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    exit "$status"
fi

# The install command of the README, into a folder of its own and a throw-away prefix.
# GCC warns differently when it optimises for a release, so this build also keeps the
# Release configuration free of warnings.
echo "== Release build and install"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKORIN_WERROR=ON >/dev/null
cmake --build build-release -j"$(nproc)"
# Staged under DESTDIR: the CUPS filter and its type go into CUPS's own folders whatever
# the prefix, which must not touch this machine's print server.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
prefix=/opt/korin-test
DESTDIR="$stage" cmake --install build-release --prefix "$prefix" >/dev/null
for f in bin/korin bin/korin-print bin/KORIN.hlp share/applications/korin.desktop; do
    [ -e "$stage$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
for f in "$(cups-config --serverbin)/filter/korin-grid" "$(cups-config --datadir)/mime/korin.types" \
    "$(cups-config --serverroot)/korin.convs"; do
    [ -e "$stage$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
prefix="$stage$prefix"
# The installed program starts and closes through its exit command.
XDG_CONFIG_HOME="$prefix/config" KORIN_TEST_EXIT_MS=0 timeout 60 "$prefix/bin/korin"
# The installed command-line printer runs with no display at all.
env -u QT_QPA_PLATFORM -u DISPLAY "$prefix/bin/korin-print" --version >/dev/null

echo "== AddressSanitizer and UBSan build"
bash scripts/build.sh build-asan -DKORIN_SANITIZE=ON -DKORIN_BENCH=OFF -DKORIN_WERROR=ON
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && bash ../scripts/with-cups.sh ctest --output-on-failure -j2)

echo "== fuzz targets, briefly, with the regression inputs"
KORIN_FUZZ_SECONDS=${KORIN_FUZZ_SECONDS:-15} bash scripts/fuzz-ci.sh
