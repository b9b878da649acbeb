#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, when it is missing.
# Runs as root (or through sudo when that exists).
set -euo pipefail

packages=(
  cmake ninja-build g++ make python3 ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  wine64 xvfb xdotool
  python3-pefile python3-cryptography osslsigncode openssl imagemagick
  softhsm2 opensc libengine-pkcs11-openssl
  clang libclang-rt-14-dev
  qemu-system-x86 debootstrap e2fsprogs bindfs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
