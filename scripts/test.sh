#!/usr/bin/env bash
# Builds everything and runs every test: the test build under wine64, the
# native sanitizer/fuzz build of the portable core, and two release builds of
# the checked-out commit in fresh clones, which must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

. scripts/wine-session.sh "$PWD/build/test/wineprefix"
status=0
ctest --preset test -j "$jobs" || status=1
ctest --preset native -j "$jobs" || status=1
bash tests/release/reproducible.sh || status=1
exit $status
