#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and opens the windowed
# program, OvBrevaloTessin, on the X display named by DISPLAY, from its program folder
# (build/run/app/shell/brevalo/). Without a display the program says so and ends with 2, and this
# script names the report driver that works without one. With arguments it is that driver: it
# prints the report of one scan as the program's report model makes it (tools/snreport; `--mode
# junk|large|dup`, folders to scan as arguments). The setup and build write to
# build/run/build.log, shown whole only when they fail; while they run (the first build takes many
# minutes) standard error shows their latest step: on a terminal one line that rewrites itself,
# otherwise a line a minute (BREVALO_RUN_PROGRESS_SECONDS sets another interval). The setup also
# installs xvfb-run (and xauth),
# so `xvfb-run -a bash scripts/run.sh` opens the window on a virtual display once this script has
# run. Exit codes: the program's or snreport's (the build's when it fails).
# Usage: bash scripts/run.sh [--mode junk|large|dup [folder ...]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p build/run
log=$top/build/run/build.log

# Copies the setup's and build's output into the log and shows that they are alive on standard
# error: the latest line (a build step "[n/m] ...", or the setup's), with the minutes so far.
show_progress() {
  local tty=false interval=${BREVALO_RUN_PROGRESS_SECONDS:-60} width=80 line part="" latest="" text rc
  local started=$SECONDS shown=$SECONDS
  if [ -t 2 ]; then
    tty=true
    width=$(stty size <&2 2>/dev/null | cut -d' ' -f2) || true
    [[ $width =~ ^[0-9]+$ ]] && [ "$width" -gt 20 ] || width=80
  fi
  exec 3>"$log"
  while :; do
    rc=0
    IFS= read -r -t 1 line || rc=$?
    if [ "$rc" -eq 0 ] || { [ "$rc" -le 128 ] && [ -n "$part$line" ]; }; then
      # A whole line, or the last one without its newline.
      line=$part$line
      part=""
      printf '%s\n' "$line" >&3
      [ -n "$line" ] && latest=${line//[[:cntrl:]]/ }
    elif [ "$rc" -gt 128 ]; then
      part+=$line  # a line still being written when the wait ran out
    fi
    if $tty; then
      text="run.sh: building, $(((SECONDS - started) / 60)) min: $latest"
      printf '\r\033[K%s' "${text:0:width-1}" >&2
    elif [ $((SECONDS - shown)) -ge "$interval" ]; then
      printf 'run.sh: still setting up and building (%d min; the whole log is in %s): %s\n' \
        $(((SECONDS - started) / 60)) "$log" "$latest" >&2
      shown=$SECONDS
    fi
    [ "$rc" -eq 0 ] || [ "$rc" -gt 128 ] || break
  done
  $tty && printf '\r\033[K' >&2
  exec 3>&-
}

status=0
{ bash scripts/install-packages.sh build run && cmake --preset run &&
  cmake --build --preset run --target OvBrevaloTessin snreport sncli snvirus; } 2>&1 | show_progress || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "run.sh: the build failed (exit $status); its output is in $log" >&2
  exit "$status"
fi
if [ "$#" -ne 0 ]; then
  exec ./build/run/tools/snreport "$@"
fi
program=./build/run/app/shell/brevalo/OvBrevaloTessin
if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi
status=0
"$program" || status=$?
if [ "$status" -eq 2 ]; then
  echo "run.sh: without a display, print a report instead: bash scripts/run.sh --mode junk (or --mode large|dup FOLDER...)," >&2
  echo "run.sh: or open the window on a virtual display: xvfb-run -a bash scripts/run.sh" >&2
fi
exit "$status"
