#!/usr/bin/env bash
# Builds the fuzz preset and runs the fuzz targets for a bounded time each,
# failing on any finding (a crash, a broken check, a leak, a timeout or too
# much memory).
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS is the fuzzing time of each target (default 60); TARGETs are
# decoder, driver, writer and expand (default all). First the reproducers of past
# findings in tests/fuzz/<target>/regressions/ are run once each; then the
# target fuzzes, starting from its seeds in tests/fuzz/<target>/ and from
# the inputs that earlier runs found, kept in build/fuzz/run/<target>/corpus
# (the seeds in the repository are never written). A finding is saved as
# build/fuzz/run/<target>/crash-... (or leak-, timeout-, oom-); once it is
# fixed, keep it in tests/fuzz/<target>/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(decoder driver writer expand); fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

run=$PWD/build/fuzz/run
# The driver's files go into a folder of the build tree.
export TMPDIR=$run/tmp
mkdir -p "$TMPDIR"

for target in "${targets[@]}"; do
  fuzzer=build/fuzz/tests/fuzz/fuzz_$target
  seeds=tests/fuzz/$target
  corpus=$run/$target/corpus
  log=$run/$target/log
  if [[ ! -x $fuzzer || ! -d $seeds ]]; then
    echo "no fuzz target '$target'" >&2
    exit 2
  fi
  mkdir -p "$corpus"

  regressions=("$seeds"/regressions/*)
  if [[ -e ${regressions[0]} ]]; then
    echo "== fuzz_$target: ${#regressions[@]} regression case(s)"
    if ! "$fuzzer" "${regressions[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "fuzz_$target fails on a regression case (log: $log)" >&2
      exit 1
    fi
  fi

  echo "== fuzz_$target for ${seconds}s"
  if ! nice "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$run/$target/" "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a fault (log: $log); the reproducer is in $run/$target/" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
