#!/bin/bash
# The job of the guest's first boot: makes the 32-bit wine prefix that every
# later job uses (/root/.wine32), and ends its wine server, so that the
# prefix is complete on the disk before the machine powers off.
set -euo pipefail
export WINEPREFIX=/root/.wine32 WINEARCH=win32 WINEDEBUG=-all
# No prompts for wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s)
# In an emulated machine on busy cores wine's first start can give up
# waiting for the prefix's boot (after five minutes, exit code 53) while
# wineboot goes on; then its processes are waited for and it is asked again.
for attempt in 1 2 3; do
  if wine wineboot.exe --init </dev/null >>/xfer/wineboot.log 2>&1; then break; fi
  echo "wineboot failed (attempt $attempt); waiting for wine's processes to end"
  wineserver -w
  ((attempt < 3)) || exit 1
done
wineserver -w
grep -q "^#arch=win32" "$WINEPREFIX/system.reg"
test -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
echo "prefix made in $(($(date +%s) - start)) s"
