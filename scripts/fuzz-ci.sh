#!/usr/bin/env bash
# A short run of every fuzz target with the regression inputs, for the test run.
set -euo pipefail
exec bash "$(dirname "$0")/fuzz.sh" "${KORIN_FUZZ_SECONDS:-20}"
