#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and opens the windowed
# program, OvBrevaloTessin, on the X display named by DISPLAY, from its program folder
# (build/run/app/shell/brevalo/). Without a display the program says so and ends with 2, and this
# script names the report driver that works without one. With arguments it is that driver: it
# prints the report of one scan as the program's report model makes it (tools/snreport; `--mode
# junk|large|dup`, folders to scan as arguments). The setup and build write to
# build/run/build.log, shown only when they fail. The setup also installs xvfb-run (and xauth),
# so `xvfb-run -a bash scripts/run.sh` opens the window on a virtual display once this script has
# run. Exit codes: the program's or snreport's (the build's when it fails).
# Usage: bash scripts/run.sh [--mode junk|large|dup [folder ...]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p build/run
log=$top/build/run/build.log
status=0
{ bash scripts/install-packages.sh build run && cmake --preset run &&
  cmake --build --preset run --target OvBrevaloTessin snreport sncli snvirus; } >"$log" 2>&1 || status=$?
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
