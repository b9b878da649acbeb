#!/usr/bin/env bash
# The emulated Debian 12 machine in which the 32-bit product runs under
# 32-bit wine (this machine's kernel cannot start 32-bit Linux programs; a
# whole emulated machine can).
#
#   pe32_guest.sh image                 makes the guest's disk, kernel and wine
#                                       prefix, unless they are there for the
#                                       current recipe
#   pe32_guest.sh run SHARE [SECONDS]   (after image) boots the guest with the
#                                       folder SHARE as its share and runs
#                                       SHARE/job.sh there; exits with its exit
#                                       code (output in SHARE/job.log)
#   pe32_guest.sh where                 prints the guest's folder
#
# The recipe is the folder scripts/guest/ (root folder, first process, wine
# prefix) and the Debian mirror read from apt's sources. The guest is made
# once per machine and recipe, outside the clone: in
# $PE32_GUEST_HOME/<recipe hash>/ (PE32_GUEST_HOME defaults to
# ${XDG_CACHE_HOME:-~/.cache}/setup-launcher/pe32-guest), so that every
# clone of the same recipe uses it and a changed recipe makes another.
# A clone's build/pe32-guest/ made by an earlier version of this script,
# or the folder PE32_GUEST_ADOPT, is copied there instead of making the
# guest anew when it was made from the same recipe. One clone makes it
# while the others wait; none is made anew while one runs. Every boot runs
# on a throw-away layer over the disk (-snapshot), so the disk stays as
# made. Every step is bounded in time. Runs as root; needs debootstrap,
# qemu-system-x86 and e2fsprogs (scripts/install-deps.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
recipe_dir=$here/guest
guest_home=${PE32_GUEST_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/setup-launcher/pe32-guest}

fail() {
  echo "pe32_guest: $*" >&2
  exit 1
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
      fail "$tool is missing (bash scripts/install-deps.sh installs it)"
  done
}

# The Debian mirror that apt on this machine uses for bookworm.
mirror() {
  local url
  url=$({
    sed -E 's/\[[^]]*\]//' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" && $3 == "bookworm" { print $2 }'
    awk 'BEGIN { RS = "" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)Suites:[^\n]* bookworm([ \n]|$)/ &&
         !/(^|\n)Enabled: *no/ {
           if (match($0, /(^|\n)URIs: *[^ \n]+/)) {
             uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs: */, "", uri); print uri
           }
         }' /etc/apt/sources.list.d/*.sources 2>/dev/null
  } | head -n 1)
  [[ -n $url ]] || fail "no Debian bookworm mirror in apt's sources (/etc/apt/sources.list*)"
  echo "$url"
}

# Unmounts whatever a cut-short root folder recipe left mounted under
# $guest/root, deepest first, so that nothing below it is copied or removed.
unmount_root() {
  local point
  awk -v root="$guest/root/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r point; do umount -l "$point" || fail "cannot unmount $point"; done
}

recipe_hash() {
  { echo "mirror $1"; cat "$recipe_dir/make_root.sh" "$recipe_dir/init" "$recipe_dir/make_prefix.sh"; } |
    sha256sum | cut -d' ' -f1
}

# boot DISK LOG SECONDS SHARE [qemu options]: the guest from DISK with the
# share, its console in LOG; fails when it has not powered off in time.
boot() {
  local disk=$1 log=$2 seconds=$3 share=$4
  shift 4
  local status=0
  timeout --kill-after=10 "$seconds" qemu-system-x86_64 \
    -accel tcg -cpu max,-smap -smp 2 -m 2048 \
    -kernel "$guest/vmlinuz" -initrd "$guest/initrd.img" \
    -append "root=/dev/vda rootfstype=ext4 ro console=ttyS0 init=/sbin/guest-init panic=-1 quiet" \
    -drive "file=$disk,format=raw,if=virtio" \
    -virtfs "local,path=$share,mount_tag=xfer,security_model=none" \
    -display none -serial "file:$log" -monitor none -nic none -no-reboot \
    "$@" </dev/null || status=$?
  if ((status == 124 || status == 137)); then
    fail "the guest did not power off within $seconds s (its console: $log)"
  elif ((status != 0)); then
    fail "qemu ended with exit code $status (its console: $log)"
  fi
}

# The guest's folder for the current recipe, in $guest.
locate() {
  local url
  url=$(mirror)
  hash=$(recipe_hash "$url")
  guest=$guest_home/$hash
}

# adopt FOLDER: copies a guest made from the current recipe in FOLDER (a
# clone's build/pe32-guest) into $guest; fails when there is none.
adopt() {
  local from=$1 file
  [[ -d $from && $(cd "$from" && pwd -P) != $(cd "$guest" && pwd -P) ]] || return 1
  # Waits while it is made there, and it is not made anew while it is copied.
  if [[ -f $from/lock ]]; then
    exec 8<"$from/lock"
    flock -s 8
  fi
  if ! [[ -f $from/disk.img && -f $from/vmlinuz && -f $from/initrd.img &&
          $(cat "$from/recipe" 2>/dev/null) == "$hash" ]]; then
    exec 8<&-
    return 1
  fi
  echo "pe32_guest: taking the guest of $from (the same recipe)"
  for file in vmlinuz initrd.img; do cp "$from/$file" "$guest/$file"; done
  cp --sparse=always "$from/disk.img" "$guest/disk.new"
  exec 8<&-
  mv "$guest/disk.new" "$guest/disk.img"
  echo "$hash" >"$guest/recipe"
}

make_image() {
  need debootstrap qemu-system-x86_64 mkfs.ext4 timeout flock
  [[ $(id -u) -eq 0 ]] || fail "making the guest needs root (debootstrap, chroot)"
  local url from
  url=$(mirror)
  locate
  mkdir -p "$guest"
  exec 9>"$guest/lock"
  flock 9  # one maker, and no run while it makes
  if [[ -f $guest/disk.img && $(cat "$guest/recipe" 2>/dev/null) == "$hash" ]]; then
    return 0
  fi
  for from in ${PE32_GUEST_ADOPT:+"$PE32_GUEST_ADOPT"} "$repo/build/pe32-guest"; do
    adopt "$from" && return 0
  done
  echo "pe32_guest: making the guest in $guest (Debian from $url)"
  local start=$SECONDS step
  unmount_root
  rm -rf "$guest/root" "$guest/prefix-share"
  rm -f "$guest/disk.img" "$guest/disk.new" "$guest/recipe" "$guest/vmlinuz" "$guest/initrd.img"

  # The bounds catch a step that hangs, not a slow one: on two cores busy
  # with other builds the root folder alone took more than 20 minutes.
  step=$SECONDS
  timeout --kill-after=30 3600 bash "$recipe_dir/make_root.sh" "$guest/root" "$url" \
    >"$guest/make_root.log" 2>&1 ||
    { tail -n 30 "$guest/make_root.log" >&2; fail "making the root folder failed (log: $guest/make_root.log)"; }
  unmount_root
  echo "pe32_guest: root folder made in $((SECONDS - step)) s"

  local kernel initrd
  kernel=$(ls "$guest"/root/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
  initrd=$(ls "$guest"/root/boot/initrd.img-* 2>/dev/null | sort -V | tail -n 1)
  [[ -f $kernel && -f $initrd ]] || fail "no kernel or initrd in $guest/root/boot"
  cp "$kernel" "$guest/vmlinuz"
  cp "$initrd" "$guest/initrd.img"

  step=$SECONDS
  timeout 1800 mkfs.ext4 -q -F -L pe32-guest -d "$guest/root" "$guest/disk.new" 6G \
    >"$guest/mkfs.log" 2>&1 ||
    { cat "$guest/mkfs.log" >&2; fail "mkfs.ext4 could not make the disk from $guest/root"; }
  rm -rf "$guest/root"
  echo "pe32_guest: disk made in $((SECONDS - step)) s"

  # The first boot writes the wine prefix onto the disk itself.
  step=$SECONDS
  mkdir -p "$guest/prefix-share"
  cp "$recipe_dir/make_prefix.sh" "$guest/prefix-share/job.sh"
  boot "$guest/disk.new" "$guest/prefix-console.log" 3600 "$guest/prefix-share"
  [[ $(cat "$guest/prefix-share/job.exit" 2>/dev/null) == 0 ]] || {
    cat "$guest/prefix-share/job.log" >&2 2>/dev/null || true
    fail "making the wine prefix failed (console: $guest/prefix-console.log)"
  }
  cat "$guest/prefix-share/job.log"
  echo "pe32_guest: wine prefix made in $((SECONDS - step)) s (boot included)"
  rm -rf "$guest/prefix-share"

  mv "$guest/disk.new" "$guest/disk.img"
  echo "$hash" >"$guest/recipe"
  echo "pe32_guest: guest made in $((SECONDS - start)) s; disk $(du -sh "$guest/disk.img" | cut -f1)"
}

run_job() {
  local share=$1 seconds=${2:-1800}
  need qemu-system-x86_64 timeout
  [[ -d $share ]] || fail "no share folder $share"
  [[ -f $share/job.sh ]] || fail "no job.sh in $share"
  locate
  mkdir -p "$guest"
  exec 9>"$guest/lock"
  flock -s 9  # the guest is not made anew while it runs
  [[ -f $guest/disk.img && -f $guest/vmlinuz && -f $guest/initrd.img ]] ||
    fail "no guest in $guest (pe32_guest.sh image makes it)"
  share=$(cd "$share" && pwd)
  rm -f "$share/job.exit" "$share/job.log"
  local start=$SECONDS
  boot "$guest/disk.img" "$share/console.log" "$seconds" "$share" -snapshot
  echo "pe32_guest: boot, job and power-off took $((SECONDS - start)) s"
  [[ -f $share/job.exit ]] || fail "the job left no exit code (console: $share/console.log)"
  return "$(cat "$share/job.exit")"
}

case ${1:-} in
  image) make_image ;;
  where)
    locate
    echo "$guest"
    ;;
  run)
    [[ $# -ge 2 ]] || fail "usage: pe32_guest.sh run SHARE [SECONDS]"
    run_job "$2" "${3:-1800}"
    ;;
  *)
    echo "usage: pe32_guest.sh image | run SHARE [SECONDS] | where" >&2
    exit 2
    ;;
esac
