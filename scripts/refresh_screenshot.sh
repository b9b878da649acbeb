#!/usr/bin/env bash
# Refreshes tests/wine/failure_report.png, the picture in docs/behaviour.md of
# the report of an uncaught failure: builds the 64-bit launcher, runs it under
# wine64 on a virtual display with a read-only "Readme.txt" in its staging
# folder, and keeps the screenshot taken while the message box waits. Run it by hand when
# what the report shows changes; the test command takes its own screenshot
# into the build tree only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$(nproc)" --target Setup_Velmora9_Win64

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 || true  # one may run already
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
/usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1 || true
/usr/bin/python3 -B tests/wine/report_under_wine.py /usr/lib/wine/wine64 \
  build/windows-x64/launcher/Setup_Velmora9_Win64.exe tests/wine/failure_report.png </dev/null
echo "tests/wine/failure_report.png refreshed"
