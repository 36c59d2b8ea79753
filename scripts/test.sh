#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the README's Release build, which is then
# installed into a throw-away prefix and started, and once under AddressSanitizer and UBSan;
# then a short run of every fuzz target. Warnings are errors in these builds. Exits non-zero
# on any failure. ccache, where the machine has it, keeps the builds of earlier runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
# Each stage's wall time is printed as it ends, and all of them at the end.
stage_name="" stage_start=$SECONDS stage_report=""
stage() {
    if [ -n "$stage_name" ]; then
        stage_report+="$(printf '%6d s  %s' $((SECONDS - stage_start)) "$stage_name")"$'\n'
        echo "== $stage_name: $((SECONDS - stage_start)) s"
    fi
    stage_name=$1 stage_start=$SECONDS
    if [ -n "$1" ]; then
        echo "== $1"
    else
        printf '== all stages passed in %d s:\n%s' "$SECONDS" "$stage_report"
    fi
}
stage "set-up"
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# The README's install build is the one the tests run in: Release, warnings as errors (GCC
# warns differently when it optimises for a release, so this keeps that configuration clean
# too). One build serves the tests, the input method check and the install.
stage "Release build"
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DKORIN_WERROR=ON
# The tests that need a print queue get one of their own (skipped with the reason where
# no print server can be started). Every test has a time limit; this is the default for one
# that names none.
stage "tests"
(cd build-release && bash ../scripts/with-cups.sh ctest --output-on-failure -j2 --timeout 600)

# Japanese typed through a real input method (fcitx5 with mozc on a virtual display, as an
# ordinary user); skipped with the reason where that cannot start.
stage "input method, end to end"
status=0
timeout -k 10 600 bash scripts/ime-e2e.sh build-release/korin build-release/ime-e2e || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    exit "$status"
fi

# The install command of the README, into a throw-away prefix.
stage "install"
# Staged under DESTDIR: the CUPS filter and its type go into CUPS's own folders whatever
# the prefix, which must not touch this machine's print server.
stage_dir="$(mktemp -d)"
trap 'rm -rf "$stage_dir"' EXIT
prefix=/opt/korin-test
DESTDIR="$stage_dir" cmake --install build-release --prefix "$prefix" >/dev/null
for f in bin/korin bin/korin-print bin/KORIN.hlp share/applications/korin.desktop \
    share/locale/ja/LC_MESSAGES/korin-print.mo; do
    [ -e "$stage_dir$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
for f in "$(cups-config --serverbin)/filter/korin-grid" "$(cups-config --datadir)/mime/korin.types" \
    "$(cups-config --serverroot)/korin.convs"; do
    [ -e "$stage_dir$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
prefix="$stage_dir$prefix"
# The installed program starts and closes through its exit command.
XDG_CONFIG_HOME="$prefix/config" KORIN_TEST_EXIT_MS=0 timeout 60 "$prefix/bin/korin"
# The installed command-line printer runs with no display at all.
env -u QT_QPA_PLATFORM -u DISPLAY timeout 60 "$prefix/bin/korin-print" --version >/dev/null
# It finds its Japanese messages where it was installed.
LC_ALL=C.UTF-8 LANGUAGE=ja timeout 60 "$prefix/bin/korin-print" --help | grep -q '^使い方' ||
    { echo "the installed korin-print has no Japanese messages" >&2; exit 1; }

# Line tables are all a sanitizer's report needs; full debug information would cost a
# third of this build's time.
stage "AddressSanitizer and UBSan build"
bash scripts/build.sh build-asan -DKORIN_SANITIZE=ON -DKORIN_BENCH=OFF -DKORIN_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
stage "tests under the sanitizers"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && bash ../scripts/with-cups.sh ctest --output-on-failure -j2 --timeout 900)

stage "fuzz targets, briefly, with the regression inputs"
KORIN_FUZZ_SECONDS=${KORIN_FUZZ_SECONDS:-15} bash scripts/fuzz-ci.sh
stage ""
