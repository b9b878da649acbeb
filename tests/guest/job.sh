#!/bin/bash
# The job of a test boot of the 32-bit guest (scripts/pe32_guest.sh run): the
# share /xfer holds files/ (the programs of the cases), case_lib.sh and
# cases/*.sh. It copies files/ to the guest's own disk, starts a virtual
# display and one wine server for the prefix, and runs the cases in name
# order, each from a temporary folder without a staging folder (or one moved
# aside) in it; a case leaves its results in results/<case>/ with its output
# (case.log), exit code (status) and seconds (seconds). Runs as root in the
# guest.
set -uo pipefail
share=/xfer
export WINEPREFIX=/root/.wine32 WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=:1
export FILES=/root/files
mkdir -p "$share/results"
say() { echo "$(date +%T) $*"; }

# Programs run from the guest's own disk: wine maps a program's file, and a
# large file mapped from the share reads as zeros.
cp -r "$share/files" "$FILES" || exit 1

Xvfb :1 -screen 0 800x600x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 200); do [[ -S /tmp/.X11-unix/X1 ]] && break; sleep 0.1; done
[[ -S /tmp/.X11-unix/X1 ]] || { say "Xvfb did not start"; cat /tmp/xvfb.log; exit 1; }

# One wine server for every case, and wine's services started here, before
# the first case. wine's output goes to files, never through a pipe.
wineserver -p </dev/null >/dev/null 2>&1
timeout 600 wine wineboot.exe </dev/null >/tmp/wineboot.log 2>&1
say "wine is up"

# wine's TEMP as Windows sees it, and as a folder here.
timeout 300 wine cmd.exe /c 'echo %TEMP%' </dev/null >/tmp/temp-win 2>/dev/null
TEMP_WIN=$(tr -d '\r\n' </tmp/temp-win)
timeout 300 wine winepath.exe -u "$TEMP_WIN" </dev/null >/tmp/temp-unix 2>/dev/null
TEMP_UNIX=$(readlink -f "$(tr -d '\r\n' </tmp/temp-unix)")
[[ -n $TEMP_WIN && -d $TEMP_UNIX ]] || { say "no temporary folder: '$TEMP_WIN' '$TEMP_UNIX'"; exit 1; }
export TEMP_WIN TEMP_UNIX STAGING=$TEMP_UNIX/Inst-Setup_Velmora9_Win64
printf '%s\n' "$TEMP_WIN" >"$share/results/temp"

for case in "$share"/cases/*.sh; do
  name=$(basename "$case" .sh)
  export OUT=$share/results/$name
  mkdir -p "$OUT"
  rm -rf "$STAGING" "$STAGING".*
  say "case $name"
  start=$(date +%s)
  timeout --kill-after=10 900 bash -c 'source "$1" && source "$2"' case \
    "$share/case_lib.sh" "$case" </dev/null >"$OUT/case.log" 2>&1
  echo $? >"$OUT/status"
  echo $(($(date +%s) - start)) >"$OUT/seconds"
  say "case $name: exit code $(cat "$OUT/status") after $(cat "$OUT/seconds") s"
done

wineserver -k
kill "$xvfb"
dmesg >"$share/results/dmesg"
sync
