# shellcheck shell=bash
# What the cases of the guest job share (job.sh sources it before each case).
# A case finds:
#   $FILES      the programs of the share, on the guest's disk: for each
#               product (demo, full, second, languages)
#               $FILES/<product>/Setup_Velmora9_Win64.exe
#               and next_stage.exe (the program that its Setup.ex_ holds);
#               beside them what tests/guest/CMakeLists.txt builds: the
#               helpers exit_code.exe, temp_folder_runner.exe, window_texts.exe
#               and marker_dll.dll
#   $OUT        its results folder in the share, empty
#   $TEMP_WIN   wine's TEMP as Windows sees it; $TEMP_UNIX the same folder here
#   $STAGING    the staging folder in $TEMP_UNIX (absent when the case starts)
# and leaves in $OUT what the host checks (tests/guest/cases/<case>.py).
# wine's output always goes to files: a wine process started in $(...) or a
# pipe can hang the caller while the persistent wine server runs.

declare -gA started

# wine_run NAME PROGRAM [ARGS...]: runs PROGRAM under wine (at most 5 min);
# its output in $OUT/NAME.out and NAME.err, its exit code in $OUT/NAME.exit.
wine_run() {
  local name=$1
  shift
  timeout --kill-after=5 300 wine "$@" </dev/null >"$OUT/$name.out" 2>"$OUT/$name.err"
  echo $? >"$OUT/$name.exit"
}

# wine_start NAME PROGRAM [ARGS...]: wine_run in the background;
# wine_wait NAME waits for it.
wine_start() {
  local name=$1
  shift
  timeout --kill-after=5 300 wine "$@" </dev/null >"$OUT/$name.out" 2>"$OUT/$name.err" &
  started[$name]=$!
}

wine_wait() {
  wait "${started[$1]}"
  echo $? >"$OUT/$1.exit"
}

# launch NAME PRODUCT [ARGS...]: runs the launcher of PRODUCT (demo, full;
# or the path of a launcher, such as a copy of one in a folder of the case's
# own) through the helper exit_code, which prints "exit: <code>" into
# $OUT/NAME.out once it has ended: its exit code as Windows reports it (under
# wine here a process that has ended may still be killed on its way out,
# which shows only in the Unix exit status in NAME.exit). launch_start NAME
# PRODUCT [ARGS...] does the same in the background; wine_wait NAME waits.
launcher_of() {
  if [[ $1 == */* ]]; then echo "$1"; else echo "$FILES/$1/Setup_Velmora9_Win64.exe"; fi
}

launch() {
  local name=$1 program
  program=$(launcher_of "$2")
  shift 2
  wine_run "$name" "$FILES/exit_code.exe" "$program" "$@"
}

launch_start() {
  local name=$1 program
  program=$(launcher_of "$2")
  shift 2
  wine_start "$name" "$FILES/exit_code.exe" "$program" "$@"
}

# running NAME: whether the program started as NAME still runs.
running() {
  kill -0 "${started[$1]}" 2>/dev/null
}

# wait_window TITLE: prints the X window that carries exactly TITLE, once
# there is one (at most 60 s); fails when none came.
wait_window() {
  local windows
  for _ in $(seq 300); do
    windows=$(xdotool search --name "^$1\$" 2>/dev/null)
    if [[ -n $windows ]]; then
      echo "$windows" | head -n 1
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# press_return WINDOW NAME: gives WINDOW the keyboard and presses Return,
# again each second (at most 30 times) while the program started as NAME
# runs: a key may come before the window can take it.
press_return() {
  for _ in $(seq 30); do
    timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null
    timeout 10 xdotool key Return
    sleep 1
    running "$2" || return 0
  done
  return 1
}

# answer_report NAME [TITLE] [REPORT]: for the launcher started as NAME
# (launch_start): waits for the report's box on the display, titled REPORT
# (Anwendungsfehler by default; $OUT/box: its X window), reads the texts of
# the box and of the application window (titled TITLE, Setup_Velmora9_Win64
# by default) while it waits ($OUT/texts.out), notes that NAME still runs
# then ($OUT/waiting), presses Return on the box and waits for NAME to end.
answer_report() {
  local box report=${3:-Anwendungsfehler}
  box=$(wait_window "$report") && echo "$box" >"$OUT/box"
  wine_run texts "$FILES/window_texts.exe" "$report" "${2:-Setup_Velmora9_Win64}"
  running "$1" && echo yes >"$OUT/waiting"
  [[ -n $box ]] && press_return "$box" "$1"
  wine_wait "$1"
}

# wait_next_stage FOLDER: waits (at most 60 s) until the next stage's log in
# FOLDER is complete.
wait_next_stage() {
  for _ in $(seq 300); do
    grep -q '^result: ' "$1/SetupDemo.log" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# save FOLDER NAME: copies FOLDER with what it holds to $OUT/NAME.
save() {
  cp -a "$1" "$OUT/$2"
}
