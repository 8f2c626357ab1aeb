#!/usr/bin/env bash
# Builds the native sanitizer build and runs the framing fuzzer for a while.
# Usage: scripts/fuzz.sh [SECONDS]   (default 300)
# The corpus lives in build/native/fuzz/corpus and grows across runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
cmake --preset native >/dev/null
cmake --build --preset native -j2 --target framing_fuzzer
log=build/native/fuzz/last-run.log
mkdir -p build/native/fuzz
status=0
cmake -DFUZZER="$PWD/build/native/bin/framing_fuzzer" -DCORPUS="$PWD/build/native/fuzz/corpus" \
      -DSECONDS="$seconds" -P fuzz/run_fuzzer.cmake >"$log" 2>&1 || status=$?
tail -n 20 "$log"
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "framing fuzzer: ${execs:-unknown} executions in ${seconds} s, exit status ${status}"
exit $status
