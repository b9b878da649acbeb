#!/usr/bin/env bash
# Makes the root folder of the 32-bit wine guest: Debian 12 (minbase) with a
# kernel, 32-bit and 64-bit wine, Xvfb and xdotool, and init (beside this
# file) as the guest's first process. Runs as root on a Debian machine with
# debootstrap, for scripts/pe32_guest.sh, which bounds its time and turns
# ROOT into the guest's disk. ROOT must not exist yet.
#
# usage: make_root.sh ROOT MIRROR
set -euo pipefail
root=$1
mirror=$2
here=$(cd "$(dirname "$0")" && pwd)

say() { echo "== $(date +%T) $*"; }

# dpkg does not wait for each file to reach the disk (the disk is made from
# the folder afterwards), and no service starts in the chroot.
say "debootstrap: download and unpack"
debootstrap --foreign --variant=minbase --include=linux-image-amd64,systemd-sysv,udev,kmod \
  bookworm "$root" "$mirror"
mkdir -p "$root/etc/dpkg/dpkg.cfg.d"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
say "debootstrap: install"
chroot "$root" /debootstrap/debootstrap --second-stage
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# Package scripts run in the chroot with /proc and /sys of their own (its
# /dev holds the nodes that debootstrap made); they are unmounted whatever
# happens.
mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" || true; done
}
trap unmount_all EXIT
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys")

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    LANG=C.UTF-8 HOME=/root "$@"
}
say "wine, Xvfb, xdotool"
in_root dpkg --add-architecture i386
in_root apt-get -o Acquire::Check-Valid-Until=false update -qq
in_root apt-get -o Acquire::Check-Valid-Until=false install -y -qq --no-install-recommends \
  wine wine32:i386 wine64 xvfb xauth xdotool >/dev/null
in_root apt-get clean
rm -rf "$root"/var/lib/apt/lists/* "$root/usr/sbin/policy-rc.d" "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"

install -m 755 "$here/init" "$root/sbin/guest-init"
echo pe32-guest >"$root/etc/hostname"
say "done"
