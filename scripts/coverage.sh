#!/usr/bin/env bash
# What the tests run, line by line and branch by branch: builds coverage
# variants of the test build (x86-64 mingw-w64 with --coverage; each program
# writes its .gcda files beside its objects when it exits under Wine) and of
# the native build (clang with --coverage), runs the same tests as
# scripts/test.sh runs there, and writes build/coverage/index.html with a
# summary per folder on the console. A lens for reading what no test reaches,
# not a score. Took 45 minutes on a shared two-core machine (builds and tests
# about evenly).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
jobs=$(nproc)
out=build/coverage
mkdir -p "$out"

# The shipped programs: the test build's inspection looks at them.
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

# Debug: at -O0 every line of the source is a line of the object, so the
# report reads as the source does.
cmake -S . -B "$out/test" -G Ninja \
  --toolchain "$root/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DBW_BUILD_TESTS=ON -DBW_SHIPPED_DIR="$root/build/win32" \
  -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$out/test" -j "$jobs"
cmake -S . -B "$out/native" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DBW_BUILD_TESTS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$out/native" -j "$jobs"

# Counts of an earlier run would add to this one.
find "$out/test" "$out/native" -name '*.gcda' -delete

status=0
(
  . scripts/wine-session.sh "$root/$out/test/wineprefix"
  cd "$out/test" && ctest -j "$jobs" --output-on-failure --no-tests=error
) || status=1
(cd "$out/native" && ctest -j "$jobs" --output-on-failure --no-tests=error) || status=1
[ "$status" -eq 0 ] || echo "coverage: some tests failed; the report shows what ran" >&2

# The product's folders only (scripts/product_folders.txt); branches the
# compiler adds for exceptions and ones it proved unreachable are left out.
mapfile -t product_folders < <(grep -Ev '^[[:space:]]*(#|$)' scripts/product_folders.txt)
filters=()
for folder in "${product_folders[@]}"; do filters+=(--filter "$root/$folder/"); done
# Wine's prefix links drive Z: to / : gcovr must not search through it.
common=(--root "$root" --exclude-throw-branches --exclude-unreachable-branches)
search=(--exclude-directories '.*/wineprefix' --exclude-directories '.*/CMakeFiles/[0-9.]+')
gcovr "${common[@]}" "${search[@]}" "${filters[@]}" --object-directory "$out/test" \
  --gcov-executable x86_64-w64-mingw32-gcov --json "$out/test.json"
gcovr "${common[@]}" "${search[@]}" "${filters[@]}" --object-directory "$out/native" \
  --gcov-executable "llvm-cov-14 gcov" --json "$out/native.json"
# gcc and clang put some functions (constructors, lambdas) on different lines,
# and gcovr 5.2 refuses to merge those: the function counts go, lines and
# branches stay.
python3 - "$out/test.json" "$out/native.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    with open(path) as f:
        data = json.load(f)
    for entry in data["files"]:
        entry["functions"] = []
    with open(path, "w") as f:
        json.dump(data, f)
PY
merged=(--add-tracefile "$out/test.json" --add-tracefile "$out/native.json")
gcovr "${common[@]}" "${merged[@]}" --html-details "$out/index.html" --html-title "Brindlewave test coverage"

printf '%-22s %-28s %s\n' folder lines branches
for folder in "${product_folders[@]}"; do
  # A folder of headers alone (include/) has no lines of its own to count.
  [ -n "$(git ls-files -- "$folder/*.c" "$folder/*.cpp")" ] || continue
  summary=$(gcovr "${common[@]}" "${merged[@]}" --filter "$root/$folder/" --print-summary -o /dev/null)
  lines=$(sed -n 's/^lines: *//p' <<<"$summary")
  branches=$(sed -n 's/^branches: *//p' <<<"$summary")
  printf '%-22s %-28s %s\n' "$folder/" "$lines" "$branches"
done
echo "coverage: $root/$out/index.html"
exit $status
