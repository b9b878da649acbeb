#!/usr/bin/env bash
# Builds every preset and runs every test: the native build, the sanitizer
# build (address, undefined), bounded runs of the fuzz targets (clang,
# libFuzzer), the 32-bit Windows product (built, and checked from its own
# file, and run under 32-bit wine in an emulated Debian machine), the 64-bit
# Windows build of the same sources, whose tests run under wine64, and the
# launcher descriptions (bad ones refused, a second one built and run,
# damaged copies of its launchers refused), and releases made with
# scripts/release.sh (signed with a PKCS#12 file and on a SoftHSM2 token; its
# refusals, and its ends by signals with a stand-in build), and the documents
# (their links, and every command of the vendor guide run as written).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# Debian's Python, which has the PE reader (python3-pefile).
python=/usr/bin/python3

echo "== the documents: links, no paragraph in two of them, the front page"
"$python" -B tests/docs/check_documents.py "$PWD"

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

echo "== check the product from its file"
"$python" -B tests/product/check_product.py build/windows-x86/launcher/Setup_Velmora9_Win64.exe \
  build/windows-x86/payload/launcher.rc
"$python" -B tests/product/check_product_test.py build/windows-x86/launcher/Setup_Velmora9_Win64.exe

echo "== bad launcher descriptions stop the configuration"
start=$SECONDS
"$python" -B tests/description/refused_descriptions.py cmake "$PWD" build/description-check
echo "refused in $((SECONDS - start)) s"

echo "== the launcher of a second description: natively, as the product, 64-bit"
start=$SECONDS
second=tests/description/second/launcher.json
"$python" -B payload/make_demo_payload.py "$second" build/second-payload
# The cross builds take the native build's lzhpack instead of building one.
for preset in native-second windows-x86-second windows-x64-second; do
  cmake --preset "$preset" -DLAUNCHER_HOST_LZHPACK="$PWD/build/native-second/tools/lzhpack" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
echo "built in $((SECONDS - start)) s"
"$python" -B tests/description/described_launcher_test.py "build/native-second/launcher/Übersicht Setup" \
  "$second" build/native-second/payload/launcher.rc build/native-second/payload/setup_demo
"$python" -B tests/description/damaged_launcher_test.py "build/native-second/launcher/Übersicht Setup" \
  "$second"
"$python" -B tests/product/check_product.py --description "$second" \
  "build/windows-x86-second/launcher/Übersicht Setup.exe" build/windows-x86-second/payload/launcher.rc
"$python" -B tests/product/check_product.py --x64 --description "$second" \
  "build/windows-x64-second/launcher/Übersicht Setup.exe" build/windows-x64-second/payload/launcher.rc

echo "== the product signed with a throw-away certificate"
"$python" -B tests/product/signing_test.py "$PWD" build/windows-x86-signed \
  build/windows-x86/launcher/Setup_Velmora9_Win64.exe

echo "== the same sources give the same launchers in another folder, from another path"
"$python" -B tests/product/reproducibility_test.py "$PWD" build/reproducibility

echo "== releases: refusals before the build; signed with a PKCS#12 file and on a SoftHSM2 token, time-stamped (an authority on 127.0.0.1), built twice, checked"
start=$SECONDS
"$python" -B tests/release/release_test.py "$PWD" build/release-test "$PWD/build/native/tools/lzhpack"
echo "released in $((SECONDS - start)) s"

echo "== a release with a stand-in build: refusals after the build, signals at each step, a killed run"
start=$SECONDS
"$python" -B tests/release/stand_in_test.py "$PWD" build/release-stand-in
echo "done in $((SECONDS - start)) s"

echo "== full-size payload: generate, build the product and the 64-bit launcher, check"
start=$SECONDS
"$python" -B payload/make_full_payload.py build/full-payload
echo "generated in $((SECONDS - start)) s"
for preset in windows-x86-full windows-x64-full; do
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  echo "$preset built in $((SECONDS - start)) s"
done
"$python" -B tests/product/check_product.py build/windows-x86-full/launcher/Setup_Velmora9_Win64.exe \
  build/windows-x86-full/payload/launcher.rc
"$python" -B tests/product/check_product.py --x64 \
  build/windows-x64-full/launcher/Setup_Velmora9_Win64.exe build/windows-x64-full/payload/launcher.rc

echo "== every command of the vendor guide and the front page, as written, in a scratch home"
start=$SECONDS
timeout 1800 "$python" -B tests/docs/vendor_guide_commands.py "$PWD" build/docs-commands </dev/null
echo "done in $((SECONDS - start)) s"

echo "== test windows-x64 under wine64"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
# No prompts for wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One persistent wine server for all test processes, ended on exit (one that
# is already running for this prefix serves as well).
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
# Boot the prefix now, so that wine's service processes start here with no
# output of ctest's to inherit (a test would otherwise never seem to end).
/usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1 || true
ctest --preset windows-x64 -j 1 --timeout 600

echo "== the full-size 64-bit launcher under wine64"
timeout 600 "$python" -B tests/wine/launcher_under_wine.py /usr/lib/wine/wine64 \
  build/windows-x64-full/launcher/Setup_Velmora9_Win64.exe \
  build/windows-x64-full/payload/next_stage/Setup.exe build/windows-x64-full/payload/launcher.rc \
  </dev/null

echo "== the 64-bit launcher of the second description under wine64"
timeout 600 "$python" -B tests/description/described_launcher_test.py --wine /usr/lib/wine/wine64 \
  "build/windows-x64-second/launcher/Übersicht Setup.exe" "$second" \
  build/windows-x64-second/payload/launcher.rc build/windows-x64-second/payload/setup_demo.exe \
  </dev/null
echo "== damaged copies of the 64-bit launcher of the second description under wine64"
timeout 900 "$python" -B tests/description/damaged_launcher_test.py --wine /usr/lib/wine/wine64 \
  --runner build/windows-x64/tests/wine/temp_folder_runner.exe \
  "build/windows-x64-second/launcher/Übersicht Setup.exe" "$second" </dev/null

# The product itself run: the 32-bit launchers (demo and full-size payload)
# under 32-bit wine in an emulated Debian machine, made on the first run.
bash scripts/guest_test.sh
