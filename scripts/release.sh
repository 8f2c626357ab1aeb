#!/usr/bin/env bash
# Builds the release: the shipped 32-bit programs (build/win32) and
# dist/brindlewave-<version>-win32.zip with the programs, the stand-in
# simulator halyard-peer, README.txt, LICENSE.txt, CHANGELOG.txt, the sample
# Halyard.cfg and Stratowind.Halyard.manifest, and SHA256SUMS.txt. The same commit gives the same bytes in any folder, at any
# time. The programs as packed, unpacked from the zip, must pass
# tests/inspect/check_shipped.sh (its findings on standard error); a zip
# whose programs fail it is removed. Prints the zip's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" >/dev/null
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  # The zip's entries carry the commit's time; a checkout with changes is
  # marked "-dirty" in the programs' product version.
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: the checkout has uncommitted changes; the programs say so in their version" >&2
  fi
fi
zip=$(python3 scripts/pack_release.py build/win32 dist)
version=$(sed -n 's/^project(brindlewave VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -m zipfile -e "$zip" "$unpacked"
if ! bash tests/inspect/check_shipped.sh "$unpacked" "$version" >&2; then
  rm -f "$zip"
  echo "release: the packed programs fail tests/inspect/check_shipped.sh; $zip removed" >&2
  exit 1
fi
echo "$zip"
