#!/usr/bin/env bash
# Static analysis and the format check. Runs clang-tidy (the checks in
# .clang-tidy) over every product source twice: as the Windows test build
# compiles it (x86-64 mingw-w64, from build/test's compile commands) and as
# the native build compiles it (build/native). Then clang-format over the
# product, test, benchmark and fuzz sources, and a look that every file
# ARCHITECTURE.md names exists. Exits non-zero on any finding.
#
#   scripts/lint.sh                 everything
#   scripts/lint.sh --tidy-only     clang-tidy only
#   scripts/lint.sh --format-only   the format check only
#   scripts/lint.sh --format        formats the tree in place (then commit it alone)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# A format difference fails the run when this is "fail"; "warn" only lists
# the files. The tree is formatted once, in a commit of its own, which sets
# this to "fail".
format_gate=${BW_FORMAT_GATE:-fail}

mode=all
case "${1:-}" in
  "") ;;
  --tidy-only) mode=tidy ;;
  --format-only) mode=format ;;
  --format) mode=apply ;;
  *) echo "usage: $0 [--tidy-only|--format-only|--format]" >&2; exit 2 ;;
esac

tidy=clang-tidy-14
format=clang-format-14
jobs=$(nproc)

# The product's folders (scripts/product_folders.txt), as an alternation.
product_folders=$(grep -Ev '^[[:space:]]*(#|$)' scripts/product_folders.txt | paste -sd'|')

# Every C and C++ source of the repository: product, tests, benchmarks and fuzz targets.
format_sources() {
  git ls-files -- '*.c' '*.cpp' '*.h'
}

if [ "$mode" = apply ]; then
  format_sources | xargs -r "$format" -i
  exit 0
fi

status=0

if [ "$mode" != format ]; then
  bash scripts/setup.sh
  # Compile commands, and the one header the build generates that product
  # sources include (the version); nothing else is built.
  cmake --preset test >/dev/null
  cmake --build --preset test --target bw_product_version >/dev/null
  cmake --preset native >/dev/null

  # The product's translation units in a build's compile commands: those in
  # the product's folders. A unit outside them and outside tests/, bench/
  # and fuzz/ (a new folder nobody listed) fails the run rather than go
  # unchecked.
  product_units() {
    python3 - "$1" "$root" "$product_folders" <<'PY'
import json, os, sys
commands, root, folders = sys.argv[1], sys.argv[2], sys.argv[3].split("|")
seen = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    if rel in seen or not rel.endswith((".c", ".cpp")) or rel.startswith(("../", "build/")):
        continue
    seen.add(rel)
    if any(rel.startswith(folder + "/") for folder in folders):
        print(rel)
    elif not rel.startswith(("tests/", "bench/", "fuzz/")):
        print(f"lint: {rel} is built but lies in no folder of scripts/product_folders.txt", file=sys.stderr)
        sys.exit(1)
PY
  }

  # clang-tidy reads the compile commands but not the cross g++'s own C++
  # headers: name them, and the target, explicitly.
  win_args=(--extra-arg-before=--target=x86_64-w64-mingw32)
  while read -r dir; do
    win_args+=("--extra-arg=-isystem$dir")
  done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
           sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's/^ \(.*c++.*\)/\1/p')

  header_filter="^$root/($product_folders)/"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  run_tidy() {  # build-dir label extra-args...
    local build=$1 label=$2 units
    shift 2
    units=$(product_units "$build/compile_commands.json") || exit 1
    echo "$units" |
      xargs -r -P "$jobs" -I{} sh -c '
        tidy=$0 build=$1 filter=$2 unit=$3 logs=$4 label=$5
        shift 5
        "$tidy" -p "$build" --quiet --header-filter="$filter" "$@" "$unit" \
          >"$logs/$(echo "$unit" | tr / _).$label.log" 2>&1 || true' \
        "$tidy" "$build" "$header_filter" {} "$out" "$label" "$@"
  }
  run_tidy build/test win "${win_args[@]}"
  run_tidy build/native native
  # Lines like "path:line:col: error: ... [check]"; a header shared by several
  # sources reports once.
  # Findings inside third-party headers under build/ (Boost's, linked in
  # build/*/boost-include) are not the product's: left out.
  findings=$(cat "$out"/*.log 2>/dev/null |
             grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):|^Error while processing' |
             grep -v "^$root/build/" | sort -u || true)
  if [ -n "$findings" ]; then
    echo "$findings" | sed "s|^$root/||"
    echo "lint: $(echo "$findings" | wc -l) clang-tidy finding(s)"
    status=1
  else
    echo "lint: clang-tidy clean ($(ls "$out" | wc -l) runs over the product's sources)"
  fi
fi

if [ "$mode" != tidy ]; then
  unformatted=$(format_sources | xargs -r "$format" --dry-run 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u || true)
  if [ -n "$unformatted" ]; then
    echo "lint: $(echo "$unformatted" | wc -l) file(s) differ from .clang-format (scripts/lint.sh --format rewrites them):"
    echo "$unformatted" | sed 's/^/  /'
    if [ "$format_gate" = fail ]; then status=1; else echo "lint: format differences reported only (BW_FORMAT_GATE=$format_gate)"; fi
  else
    echo "lint: formatting clean"
  fi
  if python3 scripts/check_named_files.py ARCHITECTURE.md; then
    echo "lint: every file ARCHITECTURE.md names exists"
  else
    status=1
  fi
fi
exit $status
