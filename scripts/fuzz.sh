#!/usr/bin/env bash
# Builds the fuzz preset and runs the fuzz targets for a bounded time each,
# failing on any finding (a crash, a broken check, a leak, a timeout or too
# much memory).
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
#
# SECONDS is the fuzzing time of each target (default 60); TARGETs are
# decoder, driver, writer, expand and resources (default all). First the
# reproducers of
# past findings in tests/fuzz/<target>/regressions/ and the seeds in
# tests/fuzz/<target>/ are run once each, whole; then the target fuzzes,
# starting from its seeds and from the inputs that earlier runs found, kept
# in build/fuzz/run/<target>/corpus (the seeds in the repository are never
# written), with inputs of at most its max_len bytes (below). A finding is
# saved as build/fuzz/run/<target>/crash-... (or leak-, timeout-, oom-);
# once it is fixed, keep it in tests/fuzz/<target>/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(decoder driver writer expand resources); fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

run=$PWD/build/fuzz/run
mkdir -p "$run"
# The files that fuzz_driver and fuzz_expand write for each input go into a
# folder in memory where the machine has one (else into the build tree),
# removed when the script ends.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  TMPDIR=$(mktemp -d /dev/shm/fuzz.XXXXXX)
else
  TMPDIR=$(mktemp -d "$run/tmp.XXXXXX")
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# The longest input of each target while it fuzzes. What one input costs
# grows with its length; these keep the targets fast and still reach what
# each checks: the decoder's rebuilds of its code tree (some 32000 symbols,
# about 5 KB of stream at best), the driver's output buffer passed on (32 KiB
# of output; the end of its input buffer falls anywhere in a small file when
# its fills come short), the writer's matches that reach back a whole window
# (the oldest of the start window's 4036 spaces are found only from some
# 3600 bytes on) and the second block of its best mode (4096 positions), and
# the resource lookups' directories and tables (a built launcher's tables,
# names and data entries lie in its first kilobyte, before the bytes).
# Not reached while fuzzing, only by the seeds run whole: the driver's second
# input buffer and its rebuilds (files of 32 KiB and 5 KB).
max_len_of() {
  case $1 in
    decoder) echo 6144 ;;
    expand) echo 8192 ;;
    driver) echo 3072 ;;
    writer) echo 4400 ;;
    resources) echo 4096 ;;
  esac
}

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

  cases=()
  for file in "$seeds"/regressions/* "$seeds"/*; do
    if [[ -f $file ]]; then cases+=("$file"); fi
  done
  echo "== fuzz_$target: ${#cases[@]} regression case(s) and seeds, whole"
  if ! "$fuzzer" "${cases[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target fails on a regression case or a seed (log: $log)" >&2
    exit 1
  fi

  echo "== fuzz_$target for ${seconds}s, inputs of at most $(max_len_of "$target") bytes"
  if ! nice "$fuzzer" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/$target/" \
      "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a fault (log: $log); the reproducer is in $run/$target/" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
