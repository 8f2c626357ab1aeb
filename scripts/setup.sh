#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
# Does nothing when everything is there already.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for pkg in g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
           wine wine64 googletest cmake ninja-build python3 git clang libclang-rt-14-dev \
           qemu-system-x86 debootstrap e2fsprogs \
           clang-tidy-14 clang-format-14 gcovr nlohmann-json3-dev; do
  have_pkg "$pkg" || need+=("$pkg")
done

if ((${#need[@]})); then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}" >/dev/null
fi
