#!/usr/bin/env bash
# Two builds of the release of one commit give the same bytes. Clones the
# commit twice, into folders of different names and depths, and runs
# scripts/release.sh in each, the second later, in another time zone and
# with another umask; then compares the SHA-256 of every file in the two
# zips and of the zips themselves. No file may hold the build folder.
# Usage: reproducible.sh [REPOSITORY [COMMIT]]   (default: this checkout's HEAD)
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
commit=$(git -C "$repo" rev-parse "${2:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/bw-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
first=$work/one
second=$work/second/clone-in-a-deeper-folder

build() {  # build FOLDER: clone the commit there and make its release zip
  git clone -q --no-checkout "$repo" "$1"
  git -C "$1" checkout -q --detach "$commit"
  local zip
  zip=$(cd "$1" && bash scripts/release.sh | tail -n 1)
  case $zip in
    "$1"/dist/*.zip) echo "$zip" ;;
    *) echo "release in $1 wrote no zip there (said: $zip)" >&2; return 1 ;;
  esac
}

start=$(date +%s)
zip1=$(build "$first")
zip2=$(umask 077 && TZ=Pacific/Kiritimati build "$second")
seconds=$(($(date +%s) - start))

sums() {  # sums ZIP: SHA-256 of every file in the zip, then of the zip
  local out=$work/unpacked-$RANDOM
  python3 -m zipfile -e "$1" "$out"
  if grep -r -l -F -e "$work" "$out" >&2; then
    echo "FAIL: the files above hold a build folder" >&2
    return 1
  fi
  (cd "$out" && find . -type f | sort | xargs sha256sum)
  echo "$(sha256sum <"$1" | cut -d' ' -f1)  (the zip) $(basename "$1")"
}
sums "$zip1" >"$work/first.sums" || exit 1
sums "$zip2" >"$work/second.sums" || exit 1

echo "commit $commit, two release builds in $seconds s"
if diff "$work/first.sums" "$work/second.sums"; then
  echo "reproducible: $(wc -l <"$work/first.sums") identical (files and zip)"
  tail -n 1 "$work/first.sums"
else
  echo "FAIL: the two builds differ (lines above: < $first, > $second)"
  exit 1
fi
