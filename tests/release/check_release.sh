#!/usr/bin/env bash
# The release zip as a user meets it. Packs the shipped 32-bit build and the
# x86-64 test build the way scripts/release.sh does (or takes a finished
# zip), unpacks each into an empty folder and checks:
#   - the files: the six programs (and any other), panels/index.html (the
#     one folder), README.txt, LICENSE.txt,
#     CHANGELOG.txt, the sample Halyard.cfg and Stratowind.Halyard.manifest,
#     brindlewave.py and SHA256SUMS.txt, which lists every other file and verifies; every
#     text file has Windows line endings; README.txt is plain text within 79
#     columns and says nothing about building; the sample Halyard.cfg has
#     every key, empty, under a comment line; the sample manifest names the
#     assembly that brindlewave-dll's own manifest names; both zips hold the
#     same file names;
#   - the 32-bit programs, with tests/inspect/check_shipped.sh;
#   - the x86-64 layout runs (this machine runs no 32-bit code):
#     brindlewave-direct, started in the unpacked folder, against
#     halyard-peer from the same folder over a pipe that Halyard.cfg there
#     names: a radio command arrives whole and exits 0, SimRunning exits 2;
#     brindlewave-doctor --help and --version answer and exit 0.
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
            brindlewave-doctor.exe halyard-peer.exe README.txt LICENSE.txt \
            CHANGELOG.txt Halyard.cfg Stratowind.Halyard.manifest SHA256SUMS.txt brindlewave.py; do
  expect "zip holds $name" test -f "$u32/$name"
done
# The one folder: the panel pages the hub's web listener serves.
expect "zip holds panels/index.html" test -f "$u32/panels/index.html"
expect "zip has no folders but panels" test "$(cd "$u32" && find . -mindepth 1 -type d)" = "./panels"
listed=$(tr -d '\r' <"$u32/SHA256SUMS.txt" | awk '{print $2}' | sort | tr '\n' ' ')
others=$(cd "$u32" && find . -type f | sed 's|^\./||' | grep -v -x SHA256SUMS.txt | sort | tr '\n' ' ')
expect "SHA256SUMS.txt lists every other file (listed: $listed; files: $others)" test "$listed" = "$others"
expect "SHA256SUMS.txt verifies" bash -c 'cd "$1" && sha256sum --check --strict SHA256SUMS.txt' _ "$u32"
expect "SHA256SUMS.txt of the x86-64 layout verifies" \
  bash -c 'cd "$1" && sha256sum --check --strict SHA256SUMS.txt' _ "$work/win64"
expect "both layouts hold the same file names" \
  test "$(cd "$u32" && find . | sort)" = "$(cd "$work/win64" && find . | sort)"

# Every text file: each line ends in CR LF, and no CR stands elsewhere.
for name in README.txt LICENSE.txt CHANGELOG.txt Halyard.cfg Stratowind.Halyard.manifest SHA256SUMS.txt brindlewave.py; do
  file=$u32/$name
  expect "$name: every line ends in CR LF" test "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")"
  expect "$name: no bare CR" test "$(tr -cd '\r' <"$file" | wc -c)" = "$(wc -l <"$file")"
  expect "$name: ends with a line end" test "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n'
done
readme=$u32/README.txt
wide=$(tr -d '\r' <"$readme" | awk 'length > 79 { n++ } END { print n + 0 }')
expect "README.txt: no line wider than 79 columns ($wide are)" test "$wide" -eq 0
expect "README.txt: no Markdown left (code fences, bold, tables)" \
  bash -c '! grep -n -E "^\s*\`\`\`|\*\*|^\s*\|.*\||<!--" "$1"' _ "$readme"
expect "README.txt: has the exit codes, underlined" \
  bash -c 'tr -d "\r" <"$1" | grep -A1 -x "Exit codes" | grep -q -x "~~~~~~~~~~"' _ "$readme"
expect "README.txt: has the troubleshooting" bash -c 'tr -d "\r" <"$1" | grep -q -x "Troubleshooting"' _ "$readme"
expect "README.txt: has getting started" bash -c 'tr -d "\r" <"$1" | grep -q -x "Getting started"' _ "$readme"
expect "README.txt: nothing about building" bash -c '! grep -n -i -E "scripts/|cmake|debian|wine|build/|user-guide" "$1"' _ "$readme"
license=$(tr -d '\r' <"$u32/LICENSE.txt")
expect "LICENSE.txt: MIT" grep -q -x 'MIT License' <<<"$license"
expect "LICENSE.txt: copyright" grep -q -x 'Copyright (c) 2026 the Brindlewave authors' <<<"$license"
expect "CHANGELOG.txt: entry of $version, underlined" \
  bash -c 'tr -d "\r" <"$1" | grep -A1 -x "$2" | grep -q -x -- "-*"' _ "$u32/CHANGELOG.txt" "$version"

# The sample Halyard.cfg: the section and each key, empty (a copy changes
# nothing until a value is filled in), each under a comment line.
cfg=$(tr -d '\r' <"$u32/Halyard.cfg")
expect "Halyard.cfg: has the [Halyard] section" grep -q -x '\[Halyard\]' <<<"$cfg"
for key in Protocol Address Port MaxReceiveSize DisableNagle; do
  expect "Halyard.cfg: $key, empty, under a comment line" \
    bash -c 'grep -B1 -x "$1=" <<<"$2" | head -1 | grep -q "^;"' _ "$key" "$cfg"
done
expect "Halyard.cfg: every other line is a comment, the section or a key" \
  bash -c '! grep -v -E "^(;.*|\[Halyard\]|[A-Za-z]+=)$" <<<"$1"' _ "$cfg"
# The sample manifest: the identity brindlewave-dll's manifest depends on.
manifest=$u32/Stratowind.Halyard.manifest
identity='<assemblyIdentity type="win32" name="Stratowind.Halyard" version="4.0.1826.0" processorArchitecture="x86" publicKeyToken="5a7c2f19e0b3d846"/>'
expect "Stratowind.Halyard.manifest: the assembly identity" grep -q -F "$identity" "$manifest"
expect "Stratowind.Halyard.manifest: the file Halyard.dll" grep -q -F '<file name="Halyard.dll"/>' "$manifest"
expect "brindlewave-dll.exe: depends on the same identity" \
  bash -c 'grep -a -o "<assemblyIdentity type=\"win32\" name=\"Stratowind.Halyard\"[^>]*>" "$1" | grep -q -F "$2"' _ \
  "$u32/brindlewave-dll.exe" "$identity"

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

# The doctor from the unpacked folder answers --help and --version.
help=$(cd "$u64" && timeout 60 "$wine" brindlewave-doctor.exe --help </dev/null)
code=$?
expect "brindlewave-doctor --help exits 0 (got $code)" test "$code" -eq 0
expect "brindlewave-doctor --help shows the usage: $help" grep -q '^Usage: brindlewave-doctor ' <<<"$help"
shown=$(cd "$u64" && timeout 60 "$wine" brindlewave-doctor.exe --version </dev/null)
code=$?
shown=${shown//$'\r'/}
expect "brindlewave-doctor --version exits 0 (got $code)" test "$code" -eq 0
expect "brindlewave-doctor --version names version $version: $shown" grep -q -x "brindlewave-doctor $version\( (.*)\)\?" <<<"$shown"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
