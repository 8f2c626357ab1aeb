#!/usr/bin/env bash
# Configures and builds: build/win32 (the shipped 32-bit programs) and
# build/test (the same code as 64-bit programs, with the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
