#!/usr/bin/env bash
# Builds and runs the benchmarks (release build).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cd "$here"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target korin_bench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ./build-bench/bench/korin_bench "$@"
