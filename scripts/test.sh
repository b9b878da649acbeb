#!/usr/bin/env bash
# Builds every preset and runs every test: the native build, the sanitizer
# build (address, undefined), bounded runs of the fuzz targets (clang,
# libFuzzer), the 32-bit Windows product (built, and checked
# to be PE32), and the 64-bit Windows build of the same sources, whose tests
# run under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

for preset in native native-asan windows-x86 windows-x64; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== test native"
ctest --preset native -j "$jobs"

echo "== test native-asan"
ctest --preset native-asan -j "$jobs"

echo "== fuzz: each target for a minute"
bash scripts/fuzz.sh 60

echo "== check the product is a 32-bit Windows program"
python3 scripts/check_pe32.py build/windows-x86/launcher/Setup_Velmora9_Win64.exe

echo "== test windows-x64 under wine64"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
# No prompts for wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One persistent wine server for all test processes, ended on exit.
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
# Boot the prefix now, so that wine's service processes start here with no
# output of ctest's to inherit (a test would otherwise never seem to end).
/usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1 || true
ctest --preset windows-x64 -j 1 --timeout 600
