#!/usr/bin/env bash
# Inspects the shipped 32-bit programs: every program in the folder (at
# least brindlewave-direct, brindlewave-dll, their windowless twins
# brindlewave-directw and brindlewave-dllw, brindlewave-doctor and
# halyard-peer) is a PE32 (i386) program, a console one except the twins (GUI
# subsystem), that sets its error mode and the runtime's (no dialogs), imports only DLLs every Windows has
# (the runtimes are linked in) and from them only functions that Windows 7
# SP1 exports (the lists in windows7-exports/), carries an icon, a version
# resource and an asInvoker manifest; brindlewave-dll(w) imports the nine
# operations from Halyard.dll by plain name and names the Stratowind.Halyard
# assembly in its manifest; none carries the tests' JSON library or the test build's hooks. With VERSION, each version resource carries it: the file version
# VERSION.0, the product version VERSION, or VERSION and the source revision.
# Usage: check_shipped.sh BIN_DIR [VERSION]
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
version=${2:-}
objdump=i686-w64-mingw32-objdump
windres=i686-w64-mingw32-windres
failures=0
passes=0

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

has() { grep -q -F -- "$2" <<<"$1"; }
lacks() { ! grep -q -E -- "$2" <<<"$1"; }

operations="Halyard_Open Halyard_Close Halyard_CallDispatch Halyard_SubscribeToSystemEvent
Halyard_MapClientEventToSimEvent Halyard_TransmitClientEvent Halyard_FlightLoad Halyard_FlightPlanLoad Halyard_Text"

# DLLs that come with every Windows the programs run on.
system_dlls=$(echo advapi32 bcrypt comctl32 crypt32 dbghelp gdi32 iphlpapi kernel32 mswsock msvcrt ntdll \
  ole32 oleaut32 psapi rpcrt4 secur32 setupapi shell32 shlwapi user32 userenv version winmm ws2_32 |
  sed -E 's/([a-z0-9_]+)/\1.dll/g; s/^/ /; s/$/ /')

is_dll_runner() { [ "$1" = brindlewave-dll ] || [ "$1" = brindlewave-dllw ]; }

# Every function imported from a system DLL, as "dll function", is on that
# DLL's list of Windows 7 SP1 exports. Prints the ones that are not.
imports_not_in_windows7() {  # imports_not_in_windows7 PROGRAM HEADERS
  local program=$1 dll name list missing=""
  while read -r dll name; do
    is_dll_runner "$program" && [ "$dll" = halyard.dll ] && continue
    list=$here/windows7-exports/${dll%.dll}.txt
    grep -q -x -F -- "$name" "$list" 2>/dev/null || missing="$missing $dll:$name"
  done < <(imported_functions "$2")
  echo "$missing"
}

# "dll function" per imported function of objdump -p's import tables; an
# import by ordinal shows as "dll #ordinal", on no list.
imported_functions() {
  awk '/^\tDLL Name:/ {dll = tolower($3); next}
       /^\tvma:/ {next}
       /^$/ {dll = ""}
       dll != "" && /^\t[0-9a-f]+\t/ {print dll, (NF >= 3 ? $3 : "#" $2)}' <<<"$1"
}

only_system_dlls() {  # only_system_dlls PROGRAM DLLS...
  local program=$1 dll
  shift
  for dll in "$@"; do
    is_dll_runner "$program" && [ "$dll" = halyard.dll ] && continue
    grep -q -F " $dll " <<<"$system_dlls" || return 1
  done
}

for program in brindlewave-dll brindlewave-dllw brindlewave-direct brindlewave-directw brindlewave-doctor \
  halyard-peer; do
  if [ ! -f "$bin/$program.exe" ]; then
    echo "FAIL: $bin/$program.exe missing"
    failures=$((failures + 1))
  fi
done

for exe in "$bin"/*.exe; do
  [ -f "$exe" ] || continue
  program=$(basename "$exe" .exe)
  headers=$($objdump -p "$exe")
  resources=$($windres -i "$exe" -J coff -O rc)
  check "$program: PE32 i386" has "$($objdump -f "$exe")" "file format pei-i386"
  check "$program: PE32 magic" has "$headers" "(PE32)"
  case $program in
    brindlewave-directw | brindlewave-dllw)
      check "$program: GUI subsystem (no console window)" has "$headers" "(Windows GUI)" ;;
    *) check "$program: console subsystem" has "$headers" "(Windows CUI)" ;;
  esac
  check "$program: sets its error mode" grep -q -x "kernel32.dll SetErrorMode" <<<"$(imported_functions "$headers")"
  check "$program: sends the runtime's error reports to standard error" \
    grep -q -x "msvcrt.dll _set_error_mode" <<<"$(imported_functions "$headers")"
  # msvcrt.dll's abort() writes a message of its own before SIGABRT reaches
  # the program: the programs link their own (startup/no_dialogs.cpp).
  check "$program: does not call the runtime's abort (it writes its own message)" \
    lacks "$(imported_functions "$headers")" "^msvcrt\.dll abort$"
  missing=$(imports_not_in_windows7 "$program" "$headers")
  check "$program: imports only functions Windows 7 SP1 exports (not on the lists:$missing)" test -z "$missing"
  dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
  check "$program: no runtime DLLs (imports: $dlls)" lacks "$dlls" "libstdc|libgcc|libwinpthread|msvcp|vcruntime"
  # shellcheck disable=SC2086  # one word per DLL
  check "$program: only system DLLs (imports: $dlls)" only_system_dlls "$program" $dlls
  check "$program: icon" has "$resources" "RT_GROUP_ICON"
  check "$program: version resource" has "$resources" "VERSIONINFO"
  check "$program: embedded manifest" has "$resources" "RT_MANIFEST"
  check "$program: asInvoker" has "$resources" 'requestedExecutionLevel level=""asInvoker""'
  # The programs write their JSON by hand; the tests' JSON library (whose
  # exception texts begin so) stays out of them.
  check "$program: no JSON library" lacks "$(grep -a -o -F '[json.exception.' "$exe")" "json"
  check "$program: no test hooks" lacks "$(grep -a -o -F 'BRINDLEWAVE_TEST_' "$exe")" "BRINDLEWAVE_TEST_"
  if [ -n "$version" ]; then
    check "$program: file version $version.0" has "$resources" "VALUE \"FileVersion\", \"$version.0\""
    check "$program: product version $version" grep -q -E "VALUE \"ProductVersion\", \"${version//./\\.}( \\([A-Za-z0-9._+-]+\\))?\"" <<<"$resources"
  fi
  halyard=$(awk '/DLL Name: Halyard.dll/{on=1; next} /DLL Name:/{on=0} on' <<<"$headers")
  if is_dll_runner "$program"; then
    check "$program: Stratowind.Halyard dependency" has "$resources" \
      'name=""Stratowind.Halyard"" version=""4.0.1826.0"" processorArchitecture=""x86"" publicKeyToken=""5a7c2f19e0b3d846""'
    for op in $operations; do
      check "$program: imports $op by plain name" grep -q -E "^\s+[0-9a-f]+\s+[0-9]+\s+$op$" <<<"$halyard"
    done
    check "$program: no decorated imports" lacks "$halyard" "@[0-9]"
  else
    check "$program: does not import Halyard.dll" lacks "$dlls" "halyard.dll"
    check "$program: no assembly dependency" lacks "$resources" "Stratowind"
  fi
  # The doctor runs the client of brindlewave-direct, sockets included.
  if [[ $program =~ ^brindlewave-(directw?|doctor)$ ]]; then
    check "$program: Windows Sockets" has "$dlls" "ws2_32.dll"
  fi
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
