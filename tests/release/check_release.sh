#!/usr/bin/env bash
# The release zip as a user meets it. Packs the shipped 32-bit build and the
# x86-64 test build the way scripts/release.sh does (or takes a finished
# zip), unpacks each into an empty folder and checks:
#   - the files: the six programs (and any other), README.txt, LICENSE.txt,
#     CHANGELOG.md and SHA256SUMS.txt, which lists every other file and
#     verifies; README.txt has Windows line endings and nothing about
#     building; both zips hold the same file names;
#   - the 32-bit programs, with tests/inspect/check_shipped.sh;
#   - the x86-64 layout runs (this machine runs no 32-bit code):
#     brindlewave-direct, started in the unpacked folder, against
#     halyard-peer from the same folder over a pipe that Halyard.cfg there
#     names: a radio command arrives whole and exits 0, SimRunning exits 2.
# Usage: check_release.sh SHIPPED_BUILD_DIR|SHIPPED_ZIP TEST_BUILD_DIR VERSION
set -u
shipped=$1
test_build=$(cd "$2" && pwd)
version=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "$test_build/release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then pass; else fail "$what"; fi
}
unpack() {  # unpack ZIP FOLDER
  mkdir "$2" && python3 -m zipfile -e "$1" "$2"
}

if [ -d "$shipped" ]; then
  zip32=$(python3 "$root/scripts/pack_release.py" "$shipped" "$work/zips") || exit 1
else
  zip32=$shipped
fi
zip64=$(python3 "$root/scripts/pack_release.py" "$test_build" "$work/zips") || exit 1
expect "32-bit zip named for version $version" test "$(basename "$zip32")" = "brindlewave-$version-win32.zip"
unpack "$zip32" "$work/win32" || exit 1
unpack "$zip64" "$work/win64" || exit 1

u32=$work/win32
for name in brindlewave-direct.exe brindlewave-directw.exe brindlewave-dll.exe brindlewave-dllw.exe \
            brindlewave-doctor.exe halyard-peer.exe README.txt LICENSE.txt CHANGELOG.md SHA256SUMS.txt; do
  expect "zip holds $name" test -f "$u32/$name"
done
expect "zip has no folders" test -z "$(find "$u32" -mindepth 1 -type d)"
listed=$(awk '{print $2}' "$u32/SHA256SUMS.txt" | sort | tr '\n' ' ')
others=$(cd "$u32" && ls | grep -v -x SHA256SUMS.txt | sort | tr '\n' ' ')
expect "SHA256SUMS.txt lists every other file (listed: $listed; files: $others)" test "$listed" = "$others"
expect "SHA256SUMS.txt verifies" bash -c 'cd "$1" && sha256sum --check --strict SHA256SUMS.txt' _ "$u32"
expect "SHA256SUMS.txt of the x86-64 layout verifies" \
  bash -c 'cd "$1" && sha256sum --check --strict SHA256SUMS.txt' _ "$work/win64"
expect "both layouts hold the same file names" test "$(ls "$u32")" = "$(ls "$work/win64")"

readme=$u32/README.txt
expect "README.txt: every line ends in CR LF" test "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")"
expect "README.txt: no bare CR" test "$(tr -cd '\r' <"$readme" | wc -c)" = "$(wc -l <"$readme")"
expect "README.txt: has the exit codes" grep -q '^### Exit codes' "$readme"
expect "README.txt: has the troubleshooting" grep -q '^## Troubleshooting' "$readme"
expect "README.txt: nothing about building" bash -c '! grep -n -i -E "scripts/|cmake|debian|wine|build/|user-guide" "$1"' _ "$readme"
expect "LICENSE.txt: MIT" grep -q -x 'MIT License' "$u32/LICENSE.txt"
expect "LICENSE.txt: copyright" grep -q -x 'Copyright (c) 2026 the Brindlewave authors' "$u32/LICENSE.txt"
expect "CHANGELOG.md: entry of $version" grep -q -x "## $version" "$u32/CHANGELOG.md"

inspect=$(bash "$root/tests/inspect/check_shipped.sh" "$u32" "$version")
inspect_status=$?
[ "$inspect_status" -eq 0 ] && pass || fail "check_shipped.sh on the unpacked zip: $(grep -v '^[0-9]* passed' <<<"$inspect")"

# The x86-64 layout, run where the user would: in the unpacked folder.
u64=$work/win64
export WINEPREFIX=$test_build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=d'
wine=/usr/lib/wine/wine64
pipe=brindlewave-release-check-$$
log=$work/peer.jsonl
"$wine" "$u64/halyard-peer.exe" --pipe-name "$pipe" --no-tcp --max-sessions 2 --timeout-ms 60000 \
  --log "Z:${log//\//\\}" >"$work/peer.out" 2>&1 &
peer=$!
for _ in $(seq 400); do
  grep -q '"event":"ready"' "$log" 2>/dev/null && break
  sleep 0.05
done
if grep -q '"event":"ready"' "$log" 2>/dev/null; then
  printf '[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n' "$pipe" >"$u64/Halyard.cfg"
  (cd "$u64" && timeout 60 "$wine" brindlewave-direct.exe com1 11830 118.30)
  code=$?
  expect "brindlewave-direct com1 11830 118.30 exits 0 (got $code)" test "$code" -eq 0
  (cd "$u64" && timeout 60 "$wine" brindlewave-direct.exe SimRunning)
  code=$?
  expect "brindlewave-direct SimRunning exits 2 against a running stand-in (got $code)" test "$code" -eq 2
  wait "$peer"
  messages=$(python3 - "$log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") != "message":
        continue
    # Texts as shown, without the terminating zero the message carries.
    body = {k: str(e[k]).rstrip("\0") for k in ("client_name", "event_name", "data", "text", "system_event_name")
            if k in e}
    print(e["session"], e["type"], " ".join("%s=%s" % kv for kv in sorted(body.items())))
PY
)
  expected="1 Open client_name=Brindlewave
1 MapClientEventToSimEvent event_name=COM_RADIO_SET
1 TransmitClientEvent data=71728
1 Text text=Tuning COM 1 to 118.30...
2 Open client_name=Brindlewave
2 SubscribeToSystemEvent system_event_name=sim"
  expect "the stand-in received the two runs' messages: got
$messages" test "$messages" = "$expected"
else
  fail "halyard-peer from the unpacked folder did not start: $(cat "$work/peer.out" "$log" 2>/dev/null)"
  kill "$peer" 2>/dev/null
  wait "$peer" 2>/dev/null
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
