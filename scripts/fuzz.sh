#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) and runs each for the given number
# of seconds, starting from the regression inputs in fuzz/corpus/<target>. What a run
# finds is written to build-fuzz/findings/<target>/ and ends the script with an error.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]   (targets: codec text_model
# settings wrap font encoding print; default all, 60 s each). KORIN_FUZZ_SANITIZE=OFF builds
# without ASan and UBSan into build-fuzz-fast: several times the executions, only the
# targets' own checks.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(codec text_model settings wrap font encoding print)

missing=()
for p in clang-14 libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

sanitize=${KORIN_FUZZ_SANITIZE:-ON}
build=build-fuzz
[ "$sanitize" = OFF ] && build=build-fuzz-fast
CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORIN_FUZZ=ON \
    -DKORIN_FUZZ_SANITIZE="$sanitize" -DKORIN_GUI=OFF -DKORIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
total=0
status=0
for t in "${targets[@]}"; do
    work="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$work" "$findings"
    log="$build/fuzz_$t.log"
    # Font files are larger than a line of text.
    maxlen=4096
    [ "$t" = font ] && maxlen=65536
    echo "== fuzz_$t for ${seconds} s"
    if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" -max_len="$maxlen" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
        echo "fuzz_$t found a fault (input in $findings/):"
        grep -m1 -A30 -E "ERROR|runtime error|deadly signal" "$log" || tail -30 "$log"
        status=1
    fi
    runs=$(grep -m1 "stat::number_of_executed_units" "$log" | awk '{print $2}')
    echo "fuzz_$t: ${runs:-0} executions"
    total=$((total + ${runs:-0}))
done
echo "== $total executions in all"
exit $status
