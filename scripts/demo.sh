#!/usr/bin/env bash
# The main job: builds the programs and runs one real command of
# brindlewave-direct (default: com1 11830 118.30) against the simulator. On a
# machine where no simulator answers it starts the bundled stand-in,
# halyard-peer, and shows every message the simulator received. Then
# brindlewave-doctor reports how it reaches the same simulator.
# Usage: scripts/demo.sh [COMMAND [VALUE [SHOWN]]]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then set -- com1 11830 118.30; fi

# Only what the demo runs: the x86-64 test build's programs (this machine
# runs no 32-bit programs), with brindlewave-dll and the stand-in Halyard.dll
# beside them for the doctor's look at the library. scripts/test.sh installs
# and builds the rest.
bash scripts/setup.sh --demo
cmake --preset test >/dev/null
cmake --build --preset test --target brindlewave-direct brindlewave-doctor halyard-peer \
  brindlewave-dll halyard_standin >/dev/null
bin=$PWD/build/test/bin
work=$PWD/build/demo
mkdir -p "$work"
. scripts/wine-session.sh "$work/wineprefix"
wine=/usr/lib/wine/wine64

# A simulator that answers "SimRunning" with 1 or more is there already.
set +e
(cd "$work" && "$wine" "$bin/brindlewave-direct.exe" SimRunning)
probe=$?
set -e

peer_pid=
log=$work/peer.jsonl
if [ "$probe" -eq 0 ]; then
  echo "No simulator answers: starting the stand-in halyard-peer."
  rm -f "$log"
  "$wine" "$bin/halyard-peer.exe" --register-ports --max-sessions 2 --timeout-ms 30000 --log "$(winepath -w "$log" 2>/dev/null || echo "Z:$log")" &
  peer_pid=$!
  for _ in $(seq 100); do
    grep -q '"event":"ready"' "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '"event":"ready"' "$log" || { echo "halyard-peer did not start" >&2; exit 1; }
else
  echo "A simulator answers (SimRunning gave $probe): using it."
fi

echo "Running: brindlewave-direct $*"
start=$(date +%s%N)
set +e
(cd "$work" && "$wine" "$bin/brindlewave-direct.exe" "$@")
code=$?
set -e
end=$(date +%s%N)
echo "Exit code $code after $(( (end - start) / 1000000 )) ms"

echo
echo "Running: brindlewave-doctor"
set +e
# Input from nowhere: the doctor waits for a key only on a console of its own.
(cd "$work" && "$wine" "$bin/brindlewave-doctor.exe" </dev/null)
code=$?
set -e
echo "brindlewave-doctor exit code $code"

if [ -n "$peer_pid" ]; then
  wait "$peer_pid" || true
  echo
  echo "What the simulator stand-in received ($log):"
  python3 - "$log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") != "message":
        continue
    shown = {k: v for k, v in e.items() if k not in ("event", "hex", "session")}
    print(f"  session {e['session']}: " + ", ".join(f"{k}={v}" for k, v in shown.items()))
    print("    bytes: " + e["hex"])
PY
fi
