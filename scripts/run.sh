#!/usr/bin/env bash
# Sets up, builds and starts the editor; an optional argument names the file to open.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" build
exec "$here/build/korin" "$@"
