#!/bin/bash
# The job of the guest's first boot: makes the 32-bit wine prefix that every
# later job uses (/root/.wine32), and ends its wine server, so that the
# prefix is complete on the disk before the machine powers off.
set -euo pipefail
export WINEPREFIX=/root/.wine32 WINEARCH=win32 WINEDEBUG=-all
# No prompts for wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s)
wine wineboot.exe --init </dev/null >/xfer/wineboot.log 2>&1
wineserver -w
grep -q "^#arch=win32" "$WINEPREFIX/system.reg"
test -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
echo "prefix made in $(($(date +%s) - start)) s"
