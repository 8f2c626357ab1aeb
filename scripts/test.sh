#!/usr/bin/env bash
# Checks the sources (scripts/lint.sh: clang-tidy and the format), builds
# everything and runs every test: the test build under wine64, the
# native sanitizer/fuzz build of the portable core, the shipped 32-bit
# programs in the 32-bit Wine virtual machine, and two release builds of the
# checked-out commit in fresh clones, which must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
# A lint finding fails the run, at its end: the tests still run.
lint_status=0
bash scripts/lint.sh || lint_status=1
bash scripts/build.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

. scripts/wine-session.sh "$PWD/build/test/wineprefix"
status=0
ctest --preset test -j "$jobs" || status=1
ctest --preset native -j "$jobs" || status=1
# The shipped 32-bit files, end to end in the 32-bit Wine virtual machine (the
# first run on a machine builds its image).
bash scripts/vm32.sh run . python3 tests/vm32/run_suite.py build/win32 || status=1
bash tests/release/reproducible.sh || status=1
[ "$lint_status" -eq 0 ] || { echo "test: scripts/lint.sh found problems (see its output above)" >&2; status=1; }
exit $status
