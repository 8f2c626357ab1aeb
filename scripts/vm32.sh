#!/usr/bin/env bash
# A 32-bit Windows environment for the shipped i686 programs: 32-bit Wine in a
# Debian 12 virtual machine under QEMU's software emulation. This machine's
# kernel runs no i386 code, and user-mode emulation breaks overlapped sockets,
# so a whole guest kernel with 32-bit emulation on is what runs them.
#
# Usage:
#   scripts/vm32.sh image              builds the image unless it is cached; prints its folder
#   scripts/vm32.sh run DIR CMD [ARG]  boots the VM once, runs CMD in bash with DIR shared
#                                      read-write at /mnt/host (the working folder), prints
#                                      its output and returns its exit code
#
# The image (kernel, initrd, root filesystem with a ready 32-bit Wine prefix)
# lives in ~/.cache/brindlewave/vm32-HASH, HASH taken from the recipe below,
# so every run on a machine reuses it and a changed recipe builds a new one.
# Environment: VM32_CACHE (cache folder), VM32_TIMEOUT (seconds a run may take
# before the VM is stopped, default 1800), VM32_KEEP_LOG (keep the console log).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${VM32_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brindlewave}
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

say() { echo "vm32: $*" >&2; }

# ---------------------------------------------------------------------------
# Recipe. Everything whose change must give a new image sits in these
# functions and variables; the cache key is a hash of their text.

vm_release=bookworm
vm_packages="linux-image-amd64 wine wine32:i386 python3 iproute2 kmod"

# The guest's init (kernel parameter init=): no service manager, so a boot
# takes seconds. Mounts the control share (ctl) and, when given, the work
# share (host), runs /mnt/ctl/cmd with its output in /mnt/ctl/out and its exit
# code in /mnt/ctl/rc, then powers off.
guest_init() {
  cat <<'EOF'
#!/bin/sh
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
HOME=/root
export PATH HOME
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mountpoint -q /dev/shm || mount -t tmpfs tmpfs /dev/shm
mountpoint -q /run || mount -t tmpfs tmpfs /run
mountpoint -q /tmp || mount -t tmpfs tmpfs /tmp
hostname vm32
ip link set lo up
modprobe 9pnet_virtio 2>/dev/null
modprobe 9p 2>/dev/null
opts=trans=virtio,version=9p2000.L,msize=262144,cache=mmap
mkdir -p /mnt/ctl /mnt/host
if mount -t 9p -o "$opts" ctl /mnt/ctl; then
  mount -t 9p -o "$opts" host /mnt/host 2>/dev/null
  cd /mnt/host
  bash /mnt/ctl/cmd >/mnt/ctl/out 2>&1 </dev/null
  echo $? >/mnt/ctl/rc.tmp && mv /mnt/ctl/rc.tmp /mnt/ctl/rc
  cd /
  umount /mnt/host 2>/dev/null
  umount /mnt/ctl
else
  echo "vm32 guest: the control share did not mount"
fi
sync
echo o >/proc/sysrq-trigger
sleep 30
EOF
}

# Run on the image's first boot: the 32-bit Wine prefix, created once so that
# later boots start Wine in seconds instead of minutes.
guest_first_boot() {
  cat <<'EOF'
set -e
export WINEARCH=win32 WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=d'
wineboot -i
wineserver -w
# Wine links the user's Documents and the like to $HOME; plain folders keep
# what programs put there inside the prefix.
for link in /root/.wine/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
done
test -f /root/.wine/system.reg
echo "wine prefix ready: $(wine --version)"
EOF
}

recipe_hash() {
  { declare -p vm_release vm_packages; declare -f guest_init guest_first_boot build_root boot_args; } |
    sha256sum | cut -c1-16
}

# The package archive: the first enabled source of the machine's own apt
# configuration that carries the release (one-line or deb822 format).
apt_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$vm_release" '
      $1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == rel) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v rel="$vm_release" '
      function flush() { if (deb && on && uri != "" && has_rel) { print uri; found = 1 }
                         deb = 0; on = 1; uri = ""; has_rel = 0 }
      BEGIN { on = 1 }
      found { exit }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "enabled:" { on = (tolower($2) != "no") }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == rel) has_rel = 1 }
      END { if (!found) flush() }' "$f"
  done
}

build_root() {
  local root=$1 mirror=$2
  debootstrap --variant=minbase --arch=amd64 "$vm_release" "$root" "$mirror"
  mount -t proc proc "$root/proc"
  chroot "$root" dpkg --add-architecture i386
  chroot "$root" apt-get update -q
  DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q --no-install-recommends $vm_packages
  chroot "$root" apt-get clean
  umount "$root/proc"
  rm -rf "$root"/var/lib/apt/lists/*
  guest_init >"$root/sbin/vm32-init"
  chmod 755 "$root/sbin/vm32-init"
  cp "$root"/boot/vmlinuz-* "$root/../vmlinuz"
  cp "$root"/boot/initrd.img-* "$root/../initrd.img"
}

boot_args() {
  echo "console=ttyS0 root=/dev/vda rw init=/sbin/vm32-init panic=1"
}

# ---------------------------------------------------------------------------

image_dir() { echo "$cache/vm32-$(recipe_hash)"; }

# Boots the image once. $1 image folder, $2 control folder, $3 work folder or
# empty, $4 "snapshot" to leave the image unchanged. Returns the command's
# exit code, or 124 when the VM stopped without one.
boot() {
  local img=$1 ctl=$2 work=$3 mode=$4 limit=${VM32_TIMEOUT:-1800}
  local args=(-accel tcg,thread=multi -cpu max,-smap -m 2048 -smp 2 -nic none
              -display none -monitor none -no-reboot
              -serial "file:$ctl/console.log"
              -kernel "$img/vmlinuz" -initrd "$img/initrd.img" -append "$(boot_args)"
              -drive "file=$img/rootfs.ext4,format=raw,if=virtio"
              -virtfs "local,path=$ctl,mount_tag=ctl,security_model=none,id=ctl")
  [ -z "$work" ] || args+=(-virtfs "local,path=$work,mount_tag=host,security_model=none,id=host")
  [ "$mode" != snapshot ] || args+=(-snapshot)
  rm -f "$ctl/rc" "$ctl/out"
  : >"$ctl/out"
  timeout --kill-after=10 "$limit" qemu-system-x86_64 "${args[@]}" &
  local vm=$!
  # The guest writes straight into the share, so its output shows as it comes.
  tail -n +1 -f --pid="$vm" "$ctl/out" &
  local tailer=$!
  local vm_status=0
  wait "$vm" || vm_status=$?
  wait "$tailer" 2>/dev/null || true
  if [ -f "$ctl/rc" ]; then
    return "$(cat "$ctl/rc")"
  fi
  if [ "$vm_status" -eq 124 ] || [ "$vm_status" -eq 137 ]; then
    say "the VM did not finish within $limit s"
  else
    say "the VM stopped without the command's exit code (qemu status $vm_status)"
  fi
  say "last lines of the guest console:"
  tail -n 40 "$ctl/console.log" >&2 || true
  return 124
}

# Unmounts whatever a failed build left mounted below $1 (proc, sys).
unmount_below() {
  local mnt
  awk -v dir="$1/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r mnt; do "${as_root[@]}" umount -l "$mnt" || true; done
}

# Removes a build folder; never crosses into a file system mounted below it.
remove_build() {
  unmount_below "$1"
  "${as_root[@]}" rm -rf --one-file-system "$1"
}

build_image() {
  local img=$1 tmp=$1.build
  for tool in debootstrap qemu-system-x86_64 mkfs.ext4; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null ||
      { say "$tool is missing: run scripts/setup.sh"; exit 1; }
  done
  local mirror
  mirror=$(apt_mirror | head -n 1)
  [ -n "$mirror" ] || { say "no apt source for $vm_release found in /etc/apt"; exit 1; }
  # debootstrap fetches with wget: hand it apt's proxy when apt has one.
  if [ -z "${http_proxy:-}" ]; then
    eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
    [ -z "${http_proxy:-}" ] || export http_proxy
  fi
  local start=$SECONDS
  say "building the image in $img (takes several minutes)"
  remove_build "$tmp"
  mkdir -p "$tmp/root"
  # A failed build leaves no mount behind; its folder (with build.log) is
  # removed by the next build.
  trap 'unmount_below "$tmp"' EXIT
  "${as_root[@]}" env PATH="$PATH:/usr/sbin:/sbin" bash -c \
    "set -euo pipefail; $(declare -p vm_release vm_packages); $(declare -f build_root guest_init); build_root \"\$1\" \"\$2\"" \
    build_root "$tmp/root" "$mirror" >"$tmp/build.log" 2>&1 ||
    { tail -n 30 "$tmp/build.log" >&2; say "building the root filesystem failed (log: $tmp/build.log)"; exit 1; }
  say "packages installed after $((SECONDS - start)) s"
  local size_mb
  size_mb=$(( $("${as_root[@]}" du -sm "$tmp/root" | cut -f1) + 1024 ))
  "${as_root[@]}" env PATH="$PATH:/usr/sbin:/sbin" mkfs.ext4 -q -F -L vm32 -d "$tmp/root" "$tmp/rootfs.ext4" "${size_mb}M"
  remove_build "$tmp/root"
  "${as_root[@]}" chown "$(id -u):$(id -g)" "$tmp"/*
  mkdir -p "$tmp/ctl"
  guest_first_boot >"$tmp/ctl/cmd"
  say "first boot: creating the 32-bit Wine prefix"
  local status=0
  boot "$tmp" "$tmp/ctl" "" write || status=$?
  [ "$status" -eq 0 ] || { say "the first boot failed with $status"; exit 1; }
  rm -rf "$tmp/ctl"
  trap - EXIT
  mv "$tmp" "$img"
  say "image ready after $((SECONDS - start)) s"
  # Images of earlier recipes only take room (about 2 GB each).
  local old
  for old in "$cache"/vm32-*; do
    [ "$old" = "$img" ] || [ ! -d "$old" ] || remove_build "$old"
  done
}

ensure_image() {
  local img
  img=$(image_dir)
  [ -f "$img/rootfs.ext4" ] && { echo "$img"; return; }
  mkdir -p "$cache"
  # One build at a time per machine; a waiting run then finds the image.
  exec 9>"$cache/vm32.lock"
  flock 9
  [ -f "$img/rootfs.ext4" ] || build_image "$img" >&2
  exec 9>&-
  echo "$img"
}

case "${1:-}" in
  image)
    ensure_image
    ;;
  run)
    [ $# -ge 3 ] || { echo "usage: $0 run DIR COMMAND [ARG...]" >&2; exit 2; }
    work=$(cd "$2" && pwd)
    shift 2
    img=$(ensure_image)
    ctl=$(mktemp -d "${TMPDIR:-/tmp}/vm32.XXXXXX")
    trap 'rm -rf "$ctl"' EXIT
    printf '%q ' "$@" >"$ctl/cmd"
    echo >>"$ctl/cmd"
    status=0
    began=$SECONDS
    boot "$img" "$ctl" "$work" snapshot || status=$?
    say "the VM ran for $((SECONDS - began)) s; exit code $status"
    if [ -n "${VM32_KEEP_LOG:-}" ]; then cp "$ctl/console.log" "$VM32_KEEP_LOG"; fi
    exit "$status"
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2
    exit 2
    ;;
esac
