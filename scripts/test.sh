#!/usr/bin/env bash
# Builds everything and runs every test: the test build under wine64 and the
# native sanitizer/fuzz build of the portable core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
jobs=$(nproc)
if [ -f CMakePresets.json ] && grep -q '"native"' CMakePresets.json; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs"
fi

. scripts/wine-session.sh "$PWD/build/test/wineprefix"
status=0
ctest --preset test -j "$jobs" || status=1
if [ -d build/native ]; then
  ctest --preset native -j "$jobs" || status=1
fi
exit $status
