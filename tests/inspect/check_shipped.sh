#!/usr/bin/env bash
# Inspects the shipped 32-bit programs: PE32 (i386) console programs that
# import only system DLLs (runtimes linked in), carry an icon, a version
# resource and an asInvoker manifest; brindlewave-dll imports the nine
# operations from Halyard.dll by plain name and names the Stratowind.Halyard
# assembly in its manifest.
# Usage: check_shipped.sh BIN_DIR
set -u
bin=$1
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

for program in brindlewave-dll brindlewave-direct; do
  exe=$bin/$program.exe
  if [ ! -f "$exe" ]; then
    echo "FAIL: $exe missing"
    failures=$((failures + 1))
    continue
  fi
  headers=$($objdump -p "$exe")
  resources=$($windres -i "$exe" -J coff -O rc)
  check "$program: PE32 i386" has "$($objdump -f "$exe")" "file format pei-i386"
  check "$program: PE32 magic" has "$headers" "(PE32)"
  check "$program: console subsystem" has "$headers" "(Windows CUI)"
  dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')
  check "$program: no runtime DLLs (imports: $dlls)" lacks "$dlls" "libstdc|libgcc|libwinpthread|msvcp|vcruntime"
  check "$program: icon" has "$resources" "RT_GROUP_ICON"
  check "$program: version resource" has "$resources" "VERSIONINFO"
  check "$program: embedded manifest" has "$resources" "RT_MANIFEST"
  check "$program: asInvoker" has "$resources" 'requestedExecutionLevel level=""asInvoker""'
  halyard=$(awk '/DLL Name: Halyard.dll/{on=1; next} /DLL Name:/{on=0} on' <<<"$headers")
  if [ "$program" = brindlewave-dll ]; then
    check "$program: Stratowind.Halyard dependency" has "$resources" \
      'name=""Stratowind.Halyard"" version=""4.0.1826.0"" processorArchitecture=""x86"" publicKeyToken=""5a7c2f19e0b3d846""'
    for op in $operations; do
      check "$program: imports $op by plain name" grep -q -E "^\s+[0-9a-f]+\s+[0-9]+\s+$op$" <<<"$halyard"
    done
    check "$program: no decorated imports" lacks "$halyard" "@[0-9]"
  else
    check "$program: does not import Halyard.dll" lacks "$dlls" "halyard.dll"
    check "$program: no assembly dependency" lacks "$resources" "Stratowind"
    check "$program: Windows Sockets" has "$dlls" "ws2_32.dll"
  fi
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
