#!/usr/bin/env bash
# Refreshes tests/wine/failure_report.png and failure_report_en.png, the
# pictures in docs/behaviour.md of the report of an uncaught failure, in
# German and (a launcher with "languages" for a user whose language is
# English) in English: builds the 64-bit launchers, runs them under wine64 on
# a virtual display with a file in place of the staging folder, and keeps the
# screenshots taken while the message box waits. Run it by hand when what
# the report shows changes; the test command takes its own screenshots into
# the build tree only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$(nproc)" --target Setup_Velmora9_Win64 \
  launcher_languages_en_de launcher_languages_vendor window_texts unattended_runner

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 || true  # one may run already
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
/usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1 || true
/usr/bin/python3 -B tests/wine/report_under_wine.py /usr/lib/wine/wine64 \
  build/windows-x64/launcher/Setup_Velmora9_Win64.exe tests/wine/failure_report.png </dev/null
shots=build/windows-x64/tests/wine/report_languages
/usr/bin/python3 -B tests/wine/report_languages_under_wine.py /usr/lib/wine/wine64 \
  build/windows-x64/tests/launcher/launcher_languages_en_de.exe \
  build/windows-x64/tests/launcher/launcher_languages_vendor.exe \
  build/windows-x64/tests/wine/window_texts.exe build/windows-x64/tests/wine/unattended_runner.exe \
  tests/launcher/languages/reports.json "$shots" </dev/null
cp "$shots/english.png" tests/wine/failure_report_en.png
echo "tests/wine/failure_report.png and failure_report_en.png refreshed"
