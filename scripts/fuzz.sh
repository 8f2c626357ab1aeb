#!/usr/bin/env bash
# Builds the native sanitizer build and fuzzes every target for its share of
# SECONDS. By default every target runs for all of SECONDS at once and the
# kernel shares the cores among them: with more targets than cores, running
# them in rounds of one per core would leave cores idle in the last round.
# The whole campaign takes about SECONDS of wall time. Prints executions,
# rates and findings per target, and the totals.
# Usage: scripts/fuzz.sh [SECONDS]   (default 600)
#   FUZZ_JOBS=n   fuzzers at once (default: all targets); fewer run in rounds
# Corpora grow across runs in build/native/fuzz/work/TARGET/corpus, seeded
# from fuzz/corpus/TARGET; a finding is left beside its corpus (crash-*,
# leak-*, timeout-*, oom-*) and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset native >/dev/null
mapfile -t targets < build/native/fuzz/targets.txt
jobs=${FUZZ_JOBS:-${#targets[@]}}
cmake --build --preset native -j2 --target "${targets[@]}" >/dev/null

work=$PWD/build/native/fuzz/work
mkdir -p "$work"
count=${#targets[@]}
rounds=$(( (count + jobs - 1) / jobs ))
share=$(( seconds / rounds ))
(( share >= 1 )) || share=1
echo "fuzzing ${count} targets, ${jobs} at a time on $(nproc) cores, ${share} s each"

# One target: the fuzzer's log, its CPU seconds and its findings in work/T.
run_one() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir"
  touch "$dir/.started"
  local dict=$PWD/fuzz/$t.dict
  [[ -f $dict ]] || dict=""
  local TIMEFORMAT='%U %S' status=0
  { time cmake -DFUZZER="$PWD/build/native/bin/$t" -DSEEDS="$PWD/fuzz/corpus/$t" \
        -DCORPUS="$dir/corpus" -DDICT="$dict" -DSECONDS="$share" \
        -P fuzz/run_fuzzer.cmake >"$dir/last-run.log" 2>&1 || status=$?; } 2>"$dir/cpu"
  echo "$status" >"$dir/status"
}

for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  run_one "$t" &
done
wait

stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }
printf '%-20s %8s %12s %9s %11s %7s %9s\n' target seconds executions exec/s exec/cpu-s corpus findings
total_execs=0 total_cpu=0 total_findings=0 failed=0
for t in "${targets[@]}"; do
  dir=$work/$t log=$work/$t/last-run.log
  execs=$(stat number_of_executed_units "$log"); execs=${execs:-0}
  rate=$(stat average_exec_per_sec "$log"); rate=${rate:-0}
  cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$dir/cpu")
  per_cpu=$(awk -v e="$execs" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? e / c : 0) }')
  corpus=$(find "$dir/corpus" -type f | wc -l)
  findings=$(find "$dir" -maxdepth 1 -type f -newer "$dir/.started" \
               \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  status=$(cat "$dir/status")
  if [[ $status != 0 ]]; then
    failed=1
    (( findings > 0 )) || findings="failed"
  fi
  printf '%-20s %8s %12s %9s %11s %7s %9s\n' "$t" "$share" "$execs" "$rate" "$per_cpu" "$corpus" "$findings"
  total_execs=$(( total_execs + execs ))
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
  [[ $findings =~ ^[0-9]+$ ]] && total_findings=$(( total_findings + findings ))
done
printf '%-20s %8s %12s %9s %11s %7s %9s\n' total "$seconds" "$total_execs" "" \
  "$(awk -v e="$total_execs" -v c="$total_cpu" 'BEGIN { printf "%d", (c > 0 ? e / c : 0) }')" "" "$total_findings"
echo "CPU time: ${total_cpu} s; logs in ${work}/TARGET/last-run.log"
if (( failed )); then
  echo "a fuzzer failed: see the logs and the reproducers beside the corpora" >&2
  exit 1
fi
