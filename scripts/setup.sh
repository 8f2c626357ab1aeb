#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine. Does nothing
# when everything is there already.
#   scripts/setup.sh          everything: the builds, the tests, the fuzz
#                             targets and the 32-bit virtual machine
#   scripts/setup.sh --demo   only what scripts/demo.sh uses: the x86-64
#                             test build of its programs, run under wine64
set -euo pipefail

# The test build's programs under wine64 (its configuration reads
# GoogleTest's source even when only programs are built).
demo_packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build
               python3 git nlohmann-json3-dev libboost1.74-dev)
# The shipped 32-bit build, the native sanitizer and fuzz build, the 32-bit
# virtual machine, and the code-health tools (clang-tidy, clang-format, gcovr).
# The hub's web listener: Boost's headers (Beast, Asio) for both builds, and
# for its tests and bench Debian's Python WebSocket client, Chromium and its
# driver, and Node.js for the npm driver (tests/hub/web/package.json).
other_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 clang libclang-rt-14-dev
                qemu-system-x86 debootstrap e2fsprogs clang-tidy-14 clang-format-14 gcovr
                libboost1.74-dev python3-websockets chromium chromium-driver nodejs)

wanted=("${demo_packages[@]}")
case "${1:-}" in
  --demo) ;;
  "") wanted+=("${other_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--demo]" >&2; exit 2 ;;
esac

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "${wanted[@]}"; do
  have_pkg "$pkg" || need+=("$pkg")
done

if ((${#need[@]})); then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}" >/dev/null
fi

# The browser driver of the web tests, from the npm registry, at the version
# its lock file names. It fetches no browser: Debian's Chromium is used.
if [ -z "${1:-}" ]; then
  if ! command -v npm >/dev/null; then
    echo "setup: installing npm"
    "${sudo_cmd[@]}" apt-get install -y -q npm >/dev/null
  fi
  web_tests="$(dirname "$0")/../tests/hub/web"
  if [ ! -d "$web_tests/node_modules/playwright-core" ]; then
    echo "setup: installing playwright-core (tests/hub/web)"
    (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
  fi
fi
