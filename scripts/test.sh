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
# Each is a step of scripts/steps.sh: it prints its time when it ends, and
# the command ends with a table of the steps and their times (and the load
# average at the start and the end), also written to build/test-times.txt.
# Adding a step is one line: step "what it shows" COMMAND [ARGS...].
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# Debian's Python, which has the PE reader (python3-pefile).
python=/usr/bin/python3
second=tests/description/second/launcher.json
source scripts/steps.sh
# One compiler cache for every build of the run, the tests' own builds in
# other folders and from copies of the sources too (cmake/CompilerCache.cmake).
export LAUNCHER_CCACHE_DIR="${LAUNCHER_CCACHE_DIR:-$PWD/build/ccache}"
ccache_before=$(CCACHE_DIR=$LAUNCHER_CCACHE_DIR ccache --print-stats 2>/dev/null || true)
# The table's last line: the cache's hits and misses in this run.
steps_footer() {
  local after
  after=$(CCACHE_DIR=$LAUNCHER_CCACHE_DIR ccache --print-stats 2>/dev/null || true)
  awk -F'\t' -v dir="$LAUNCHER_CCACHE_DIR" '
    FNR == NR { before[$1] = $2; next }
    { now[$1] = $2 - before[$1] }
    END {
      hits = now["direct_cache_hit"] + now["preprocessed_cache_hit"]; misses = now["cache_miss"]
      printf "compiler cache (%s): %d hits, %d misses", dir, hits, misses
      if (hits + misses > 0) printf ", a hit rate of %.0f %%", 100 * hits / (hits + misses)
      print ""
    }' <(printf 'none\t0\n%s\n' "$ccache_before") <(echo "$after")
}

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

check_product() {
  "$python" -B tests/product/check_product.py build/windows-x86/launcher/Setup_Velmora9_Win64.exe \
    build/windows-x86/payload/launcher.rc
  "$python" -B tests/product/check_product_test.py build/windows-x86/launcher/Setup_Velmora9_Win64.exe
}

second_description() {
  "$python" -B payload/make_demo_payload.py "$second" build/second-payload
  # The cross builds take the native build's lzhpack instead of building one.
  for preset in native-second windows-x86-second windows-x64-second; do
    cmake --preset "$preset" -DLAUNCHER_HOST_LZHPACK="$PWD/build/native-second/tools/lzhpack" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" >/dev/null
  done
  "$python" -B tests/description/described_launcher_test.py "build/native-second/launcher/Übersicht Setup" \
    "$second" build/native-second/payload/launcher.rc build/native-second/payload/setup_demo
  "$python" -B tests/description/damaged_launcher_test.py "build/native-second/launcher/Übersicht Setup" \
    "$second"
  "$python" -B tests/product/check_product.py --description "$second" \
    "build/windows-x86-second/launcher/Übersicht Setup.exe" build/windows-x86-second/payload/launcher.rc
  "$python" -B tests/product/check_product.py --x64 --description "$second" \
    "build/windows-x64-second/launcher/Übersicht Setup.exe" build/windows-x64-second/payload/launcher.rc
  "$python" -B tests/product/check_product_test.py --x64 "build/windows-x64-second/launcher/Übersicht Setup.exe"
}

full_size() {
  "$python" -B payload/make_full_payload.py build/full-payload
  for preset in windows-x86-full windows-x64-full; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" >/dev/null
  done
  "$python" -B tests/product/check_product.py build/windows-x86-full/launcher/Setup_Velmora9_Win64.exe \
    build/windows-x86-full/payload/launcher.rc
  "$python" -B tests/product/check_product.py --x64 \
    build/windows-x64-full/launcher/Setup_Velmora9_Win64.exe build/windows-x64-full/payload/launcher.rc
}

# Under wine64: the prefix in build/, one persistent wine server for all
# test processes, ended on exit (one that is already running for this
# prefix serves as well).
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
# No prompts for wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="
trap 'steps_stop; /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT

windows_x64_suite() {
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 || true
  # Boot the prefix now, so that wine's service processes start here with no
  # output of ctest's to inherit (a test would otherwise never seem to end).
  /usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1 || true
  # Two at a time: those that start the launcher or its next stage one at
  # a time (tests/CMakeLists.txt), the others beside them.
  ctest --preset windows-x64 -j 2 --timeout 600
}

full_size_under_wine() {
  timeout 600 "$python" -B tests/wine/launcher_under_wine.py /usr/lib/wine/wine64 \
    build/windows-x64-full/launcher/Setup_Velmora9_Win64.exe \
    build/windows-x64-full/payload/next_stage/Setup.exe build/windows-x64-full/payload/launcher.rc \
    </dev/null
}

second_description_under_wine() {
  timeout 600 "$python" -B tests/description/described_launcher_test.py --wine /usr/lib/wine/wine64 \
    "build/windows-x64-second/launcher/Übersicht Setup.exe" "$second" \
    build/windows-x64-second/payload/launcher.rc build/windows-x64-second/payload/setup_demo.exe \
    </dev/null
}

second_description_damaged_under_wine() {
  timeout 900 "$python" -B tests/description/damaged_launcher_test.py --wine /usr/lib/wine/wine64 \
    --runner build/windows-x64/tests/wine/temp_folder_runner.exe \
    --unseen-runner build/windows-x64/tests/wine/unattended_runner.exe \
    "build/windows-x64-second/launcher/Übersicht Setup.exe" "$second" </dev/null
}

step "the documents: links, no paragraph in two of them, the front page" \
  "$python" -B tests/docs/check_documents.py "$PWD"
step "the step runner: failures in functions and in the background, steps ended, the table" \
  "$python" -B tests/steps/step_runner_test.py "$PWD" build/step-runner-test
step "the compiler cache: a copy elsewhere takes the cached object, the same bytes as without it" \
  "$python" -B tests/product/compiler_cache_test.py "$PWD" build/compiler-cache-test
for preset in native windows-x86 windows-x64; do
  step "build $preset" build_preset "$preset"
done
# The windows-x64 suite under wine64 waits on wine more than it computes: it
# runs beside the steps that build and test natively (none of them uses
# wine or its prefix).
begin "test windows-x64 under wine64" windows_x64_suite
step "test native" ctest --preset native -j "$jobs"
step "build native-asan" build_preset native-asan
step "test native-asan" ctest --preset native-asan -j "$jobs"
step "fuzz: each target for a minute" bash scripts/fuzz.sh 60
step "check the product from its file" check_product
step "bad launcher descriptions stop the configuration" \
  "$python" -B tests/description/refused_descriptions.py cmake "$PWD" build/description-check
step "the launcher of a second description: natively, as the product, 64-bit" second_description
step "the product signed with a throw-away certificate" \
  "$python" -B tests/product/signing_test.py "$PWD" build/windows-x86-signed \
  build/windows-x86/launcher/Setup_Velmora9_Win64.exe
step "the same sources give the same launchers in another folder, from another path" \
  "$python" -B tests/product/reproducibility_test.py "$PWD" build/reproducibility
step "releases: refusals before the build; signed with a PKCS#12 file and on a SoftHSM2 token, time-stamped (an authority on 127.0.0.1), built twice, checked" \
  "$python" -B tests/release/release_test.py "$PWD" build/release-test "$PWD/build/native/tools/lzhpack"
step "a release with a stand-in build: refusals after the build, signals at each step, a killed run" \
  "$python" -B tests/release/stand_in_test.py "$PWD" build/release-stand-in
step "full-size payload: generate, build the product and the 64-bit launcher, check" full_size
step "every command of the vendor guide and the front page, as written, in a scratch home" \
  timeout 1800 "$python" -B tests/docs/vendor_guide_commands.py "$PWD" build/docs-commands
finish
# The product itself run: the 32-bit launchers (demo, full-size payload,
# second description) under 32-bit wine in the emulated Debian machine (made
# once per machine and recipe), beside the last launchers under wine64: the
# guest has its own wine, and these use the prefix that the suite has left.
begin "the product under 32-bit wine in the emulated Debian guest" bash scripts/guest_test.sh
step "the full-size 64-bit launcher under wine64" full_size_under_wine
step "the 64-bit launcher of the second description under wine64" second_description_under_wine
step "damaged copies of the 64-bit launcher of the second description under wine64" \
  second_description_damaged_under_wine
finish
steps_end
