#!/usr/bin/env bash
# Runs only the tests of the product in the emulated 32-bit guest: builds the
# product with the demo payload (preset windows-x86, with the helpers) and
# with the full-size payload (windows-x86-full over build/full-payload) and
# the product of the second description (windows-x86-second over
# build/second-payload) where that is not done yet (and, with the first, the
# product built with "languages" of tests/launcher), makes the guest when it
# is missing (scripts/pe32_guest.sh) and runs every case in one boot.
# Arguments go on to the test, e.g. --only 20_report (repeatable). The test
# command (scripts/test.sh) runs this after its own builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
python=/usr/bin/python3

nice "$python" -B payload/make_full_payload.py build/full-payload >/dev/null
nice "$python" -B payload/make_demo_payload.py tests/description/second/launcher.json \
  build/second-payload
for preset in windows-x86 windows-x86-full windows-x86-second; do
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" >/dev/null
  nice cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

echo "== the product under 32-bit wine in the emulated Debian guest"
exec timeout --kill-after=30 3600 "$python" -B tests/guest/pe32_guest_test.py \
  --helpers build/windows-x86/tests/guest \
  --product demo build/windows-x86/launcher/Setup_Velmora9_Win64.exe \
  build/windows-x86/payload/setup_demo.exe build/windows-x86/payload/launcher.rc \
  --product full build/windows-x86-full/launcher/Setup_Velmora9_Win64.exe \
  build/windows-x86-full/payload/next_stage/Setup.exe build/windows-x86-full/payload/launcher.rc \
  --product second "build/windows-x86-second/launcher/Übersicht Setup.exe" \
  build/windows-x86-second/payload/setup_demo.exe build/windows-x86-second/payload/launcher.rc \
  --product languages build/windows-x86/tests/launcher/launcher_languages_en_de.exe \
  build/windows-x86/payload/setup_demo.exe build/windows-x86/payload/launcher.rc \
  "$@" </dev/null
