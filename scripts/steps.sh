# The test command's step runner, sourced by scripts/test.sh: every step has
# a name, a command and its time; steps of a group run at once.
#
#   step NAME COMMAND [ARGS...]    runs now, its output as it comes
#   begin NAME COMMAND [ARGS...]   starts in the background, its output into
#                                  build/test-logs/NAME.log
#   finish                         waits for the steps begun, shows each log
#                                  in the order they began, as each ends
#   steps_end                      the table of the steps and their times,
#                                  also in build/test-times.txt (with what
#                                  a function steps_footer prints, if defined)
#
# COMMAND is a program or a shell function. Each step prints its time when
# it ends; a failing step fails the command: its log is shown, the steps
# still running are ended, and the table says which failed.

steps_log_dir=$PWD/build/test-logs
steps_table=$PWD/build/test-times.txt
steps_names=()
steps_times=()
steps_states=()
steps_pids=()       # steps begun and not yet finished
steps_begun=()      # their names, in the same order
steps_starts=()
steps_load_start=$(cut -d' ' -f1-3 /proc/loadavg)
steps_start=$SECONDS
mkdir -p "$steps_log_dir"
rm -f "$steps_log_dir"/*.log "$steps_log_dir"/*.seconds

steps_record() {  # NAME SECONDS STATE
  steps_names+=("$1")
  steps_times+=("$2")
  steps_states+=("$3")
  echo "-- $1: $3 in $2 s"
}

step() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  # In a subshell of its own with errexit on: a function's first failing
  # command ends the step (errexit is ignored inside "cmd || ...").
  set +e
  (set -e; "$@") </dev/null
  status=$?
  set -e
  if ((status != 0)); then
    steps_record "$name" $((SECONDS - start)) "failed ($status)"
    steps_fail
  fi
  steps_record "$name" $((SECONDS - start)) ok
}

# A file name for the step's log: its name with anything but letters,
# digits, '-' and '.' made '_'.
steps_log() {
  echo "$steps_log_dir/$(tr -c 'A-Za-z0-9.-' '_' <<<"$1" | sed 's/_*$//').log"
}

begin() {
  local name=$1 log start=$SECONDS
  shift
  log=$(steps_log "$name")
  echo "== $name (begun, log: ${log#"$PWD"/})"
  # Its own process group (job control on), so that a failure elsewhere
  # can end the step whole.
  set -m
  (
    # (A subshell has no job control: what the step starts stays in its group.)
    set +e
    (set -e; "$@")
    status=$?
    echo $((SECONDS - start)) >"$log.seconds"
    exit $status
  ) </dev/null >"$log" 2>&1 &
  steps_pids+=($!)
  set +m
  steps_begun+=("$name")
  steps_starts+=("$SECONDS")
}

finish() {
  local i status failed=0 log seconds
  for i in "${!steps_pids[@]}"; do
    status=0
    wait "${steps_pids[$i]}" || status=$?
    log=$(steps_log "${steps_begun[$i]}")
    echo "== ${steps_begun[$i]} (its log)"
    cat "$log"
    seconds=$(cat "$log.seconds" 2>/dev/null || echo $((SECONDS - steps_starts[i])))
    if ((status == 0)); then
      steps_record "${steps_begun[$i]}" "$seconds" ok
    else
      steps_record "${steps_begun[$i]}" "$seconds" "failed ($status)"
      failed=1
    fi
  done
  steps_pids=()
  steps_begun=()
  steps_starts=()
  ((failed == 0)) || steps_fail
}

# Ends the steps still running (each is its own process group).
steps_stop() {
  local pid
  for pid in "${steps_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${steps_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  steps_pids=()
}

steps_fail() {
  steps_stop
  steps_end
  exit 1
}

steps_end() {
  local i load_end total
  load_end=$(cut -d' ' -f1-3 /proc/loadavg)
  total=$((SECONDS - steps_start))
  {
    printf '%-72s %7s  %s\n' "step" "seconds" "result"
    for i in "${!steps_names[@]}"; do
      printf '%-72s %7d  %s\n' "${steps_names[$i]}" "${steps_times[$i]}" "${steps_states[$i]}"
    done
    printf '%-72s %7d\n' "the whole command (steps of a group overlap)" "$total"
    echo "load average (1, 5, 15 minutes) at the start: $steps_load_start; at the end: $load_end"
    if declare -F steps_footer >/dev/null; then steps_footer; fi
  } >"$steps_table"
  echo "== the steps and their times (also in ${steps_table#"$PWD"/})"
  cat "$steps_table"
}
