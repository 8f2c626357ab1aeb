#!/usr/bin/env bash
# Figures of brindlewave-direct against the stand-in simulator halyard-peer,
# over a pipe of its own and over IPv4 (loopback only). This builds what the
# figures need, starts halyard-peer and writes a Halyard.cfg for each
# transport; bench/bench.py measures (its head lists the parts and their
# goals). Not a test: it asserts nothing.
# Usage: bench/bench.sh [RUNS]   (default 5)
#   BENCH_BUILD_DIR  test build to use (default build/test); relative to the
#                    repository, or absolute: another tree's test build (an
#                    older commit, say) is measured with this tree's script,
#                    as long as that tree builds the targets below
#   CLOSE_PAUSE_MS   close_timing's pause before the close (default 5000)
#   BENCH_PARTS      the parts to measure, separated by commas (default "all";
#                    "receive" is flood,throughput, "events" is
#                    event,event-session; bench/bench.py names them)
#   SESSION_COMMANDS commands of the session's memory figure (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BENCH_BUILD_DIR:-build/test}
close_pause=${CLOSE_PAUSE_MS:-5000}
parts=${BENCH_PARTS:-all}

if [ ! -f "$build/build.ninja" ]; then
  if [ "$build" = build/test ]; then
    cmake --preset test >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
      -DBW_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
fi
cmake --build "$build" -j2 --target brindlewave-direct halyard-peer close_timing \
  dispatch_throughput >/dev/null
case $build in /*) ;; *) build=$PWD/$build ;; esac

bin=$build/bin
work=$build/bench
mkdir -p "$work/pipe" "$work/tcp4" "$work/flood" "$work/throughput" "$work/nosim"
# A prefix of its own, so the figures do not share a Wine server with tests.
. scripts/wine-session.sh "$build/bench-prefix"

pipe_name="brindlewave-bench-$$"
log=$work/peer.jsonl
rm -f "$log"
/usr/lib/wine/wine64 "$bin/halyard-peer.exe" --pipe-name "$pipe_name" --no-tcp6 --timeout-ms 900000 \
  --log "Z:${log//\//\\}" &
peer=$!
trap 'kill $peer 2>/dev/null || true; WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true' EXIT
for _ in $(seq 200); do
  grep -q '"event":"ready"' "$log" 2>/dev/null && break
  sleep 0.05
done
grep -q '"event":"ready"' "$log" || { echo "halyard-peer did not start" >&2; exit 1; }
tcp4_port=$(python3 -c 'import json,sys
for l in open(sys.argv[1]):
    e=json.loads(l)
    if e.get("event")=="listening": print(e["tcp4_port"])' "$log")
printf '[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n' "$pipe_name" >"$work/pipe/Halyard.cfg"
printf '[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$tcp4_port" >"$work/tcp4/Halyard.cfg"

python3 bench/bench.py --bin "$bin" --work "$work" --log "$log" --runs "$runs" --close-pause "$close_pause" \
  --parts "$parts" --session-commands "${SESSION_COMMANDS:-100000}"
